/*
 * Shows the engine's boot settings in a form and carries the operator's edits back. The
 * constructor fills the fields once from the engine; after that the flow runs one way, from the
 * fields through take() to the engine. Leaving a field, picking a server choice or choosing a
 * folder all end in take(), which reads the whole form again rather than the one field that
 * changed. The engine must outlive the page, since take() asks it for the settings in force.
 */
#include "bootpage.h"

#include "server/bootsettings.h"
#include "server/engine.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The accessible name does double duty: take() puts it before the reason when it reports a refused
// file name.
QLineEdit *fileEdit(const QString &name, const QString &accessibleName, const QString &text)
{
    auto *edit = new QLineEdit(text);
    edit->setObjectName(name);
    edit->setAccessibleName(accessibleName);
    return edit;
}

} // namespace

BootPage::BootPage(Engine *engine, QWidget *parent) : QWidget(parent), engine(engine)
{
    setObjectName("bootPage");
    const BootSettings &boot = engine->bootSettings();
    folderEdit = fileEdit("bootFolder", tr("启动文件夹"), QDir::toNativeSeparators(boot.folder));
    folderEdit->setPlaceholderText(tr("不提供TFTP"));
    browseButton = new QPushButton(tr("浏览…"));
    browseButton->setObjectName("browseBootFolder");
    browseButton->setAccessibleName(tr("浏览启动文件夹"));
    biosEdit = fileEdit("bootBios", tr("PC BIOS 的启动文件"), boot.bios);
    // A placeholder is only an example: text() stays empty under it, so take() reads an empty
    // name, not this one.
    biosEdit->setPlaceholderText("undionly.kpxe");
    uefi64Edit = fileEdit("bootUefi64", tr("UEFI x86-64 的启动文件"), boot.uefi64);
    uefi64Edit->setPlaceholderText("ipxe.efi");
    uefiArm32Edit = fileEdit("bootUefiArm32", tr("UEFI ARM 32位的启动文件"), boot.uefiArm32);
    uefiArm64Edit = fileEdit("bootUefiArm64", tr("UEFI ARM 64位的启动文件"), boot.uefiArm64);
    ubootArm32Edit = fileEdit("bootUbootArm32", tr("U-Boot ARM 32位的启动文件"), boot.ubootArm32);
    ubootArm32Edit->setPlaceholderText("zImage");
    ubootArm64Edit = fileEdit("bootUbootArm64", tr("U-Boot ARM 64位的启动文件"), boot.ubootArm64);
    ubootArm64Edit->setPlaceholderText("Image");
    ipxeEdit = fileEdit("bootIpxe", tr("iPXE 第二阶段的启动文件"), boot.ipxe);
    ipxeEdit->setPlaceholderText("boot.ipxe");
    serversBox = new QComboBox;
    serversBox->setObjectName("serverAddresses");
    serversBox->setAccessibleName(tr("回复中的服务器地址"));
    serversBox->addItem(tr("与以往相同：标识和DNS服务器192.168.1.10，路由器192.168.1.1"));
    serversBox->addItem(tr("本机：标识为所选地址，不给路由器和DNS服务器"));
    // Index 1 is ThisMachine and 0 is Fixed; take() maps them back by the same numbers, so the
    // order of the two items matters.
    serversBox->setCurrentIndex(boot.servers == dhcp::ServerAddresses::ThisMachine ? 1 : 0);

    problemLabel = new QLabel(" ");
    problemLabel->setObjectName("bootProblem");
    problemLabel->setAccessibleName(tr("问题"));
    // The problem can quote a folder as typed, which must not be read as markup.
    problemLabel->setTextFormat(Qt::PlainText);
    problemLabel->setWordWrap(true);
    QPalette red = problemLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    problemLabel->setPalette(red);
    auto *hint = new QLabel(
        tr("已知设备自己的启动文件优先于这些文件。没有启动文件的设备得到的回复与以往相同。"
           "启动文件夹由本程序的TFTP服务器只读提供，在监听时开放。"));
    hint->setWordWrap(true);

    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(folderEdit);
    folderRow->addWidget(browseButton);
    auto *form = new QFormLayout;
    form->addRow(tr("启动文件夹："), folderRow);
    form->addRow(tr("PC BIOS："), biosEdit);
    form->addRow(tr("UEFI x86-64："), uefi64Edit);
    form->addRow(tr("UEFI ARM 32位："), uefiArm32Edit);
    form->addRow(tr("UEFI ARM 64位："), uefiArm64Edit);
    form->addRow(tr("U-Boot ARM 32位："), ubootArm32Edit);
    form->addRow(tr("U-Boot ARM 64位："), ubootArm64Edit);
    form->addRow(tr("iPXE 第二阶段："), ipxeEdit);
    form->addRow(tr("服务器地址："), serversBox);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(problemLabel);
    layout->addStretch();

    for (QLineEdit *edit : {folderEdit, biosEdit, uefi64Edit, uefiArm32Edit, uefiArm64Edit,
                            ubootArm32Edit, ubootArm64Edit, ipxeEdit})
        connect(edit, &QLineEdit::editingFinished, this, &BootPage::take);
    connect(serversBox, &QComboBox::activated, this, &BootPage::take);
    connect(browseButton, &QPushButton::clicked, this, &BootPage::chooseFolder);
}

void BootPage::take()
{
    // Starts from a fresh BootSettings, so each setting the page edits has to be filled in below.
    BootSettings boot;
    const QString folder = folderEdit->text().trimmed();
    boot.folder =
        folder.isEmpty() ? QString() : QDir::cleanPath(QDir::fromNativeSeparators(folder));
    const std::pair<QLineEdit *, QString BootSettings::*> files[] = {
        {biosEdit, &BootSettings::bios},
        {uefi64Edit, &BootSettings::uefi64},
        {uefiArm32Edit, &BootSettings::uefiArm32},
        {uefiArm64Edit, &BootSettings::uefiArm64},
        {ubootArm32Edit, &BootSettings::ubootArm32},
        {ubootArm64Edit, &BootSettings::ubootArm64},
        {ipxeEdit, &BootSettings::ipxe}};
    QString problem;
    for (const auto &[edit, file] : files) {
        const QString name = edit->text().trimmed();
        // boot:: still finds the namespace here, since a lookup before :: skips the local
        // variable. The refused text stays in its edit, so each later take() checks it again until
        // it is corrected.
        if (const QString why = boot::whyNotFileName(name); !why.isEmpty()) {
            // The engine keeps what it had for this one.
            if (problem.isEmpty())
                problem = QString("%1: %2").arg(edit->accessibleName(), why);
            boot.*file = engine->bootSettings().*file;
            continue;
        }
        boot.*file = name;
    }
    boot.servers = serversBox->currentIndex() == 1 ? dhcp::ServerAddresses::ThisMachine
                                                   : dhcp::ServerAddresses::Fixed;
    // A missing folder is only reported: it still goes to the engine. A refused file name comes
    // first, as the label shows one problem.
    if (problem.isEmpty() && !boot.folder.isEmpty() && !QFileInfo(boot.folder).isDir())
        problem = tr("启动文件夹不存在：%1").arg(QDir::toNativeSeparators(boot.folder));
    problemLabel->setText(problem.isEmpty() ? QStringLiteral(" ") : problem);
    // Comes after the label is set: when a refused name is the only edit, boot equals what the
    // engine has, yet the reason must show.
    if (boot == engine->bootSettings())
        return;
    engine->setBootSettings(boot);
    emit bootChanged();
}

void BootPage::chooseFolder()
{
    const QString chosen = QFileDialog::getExistingDirectory(
        this, tr("选择启动文件夹"), QDir::fromNativeSeparators(folderEdit->text().trimmed()));
    if (chosen.isEmpty())
        return;
    // setText() does not emit editingFinished, so take() is called by hand.
    folderEdit->setText(QDir::toNativeSeparators(chosen));
    take();
}
