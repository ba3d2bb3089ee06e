#include "knowndeviceeditor.h"

#include "dhcp/dhcpmessage.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Long enough for each way hardwareAddress reads, with spaces around.
constexpr int macLength = 32;
constexpr int addressLength = 15;
constexpr char defaultNetmask[] = "255.255.255.0";
// Room for a refusal that names an entry on one line or two.
constexpr int editorWidth = 380;

QLineEdit *editor(const QString &name, const QString &accessibleName, const QString &text,
                  int maxLength = 0)
{
    auto *edit = new QLineEdit(text);
    edit->setObjectName(name);
    edit->setAccessibleName(accessibleName);
    if (maxLength)
        edit->setMaxLength(maxLength);
    return edit;
}

// An entry as a refusal names it: its name, when it has one, and its
// hardware address.
QString entryText(const KnownDevice &device)
{
    const QString mac = dhcp::hardwareAddressText(device.chaddr);
    const QString name = device.name.simplified();
    return name.isEmpty() ? mac : QString("%1 (%2)").arg(name, mac);
}

} // namespace

KnownDeviceEditor::KnownDeviceEditor(const KnownDeviceList &list, const KnownDevice *editing,
                                     QWidget *parent)
    : QDialog(parent), list(list)
{
    setObjectName("knownDeviceEditor");
    setWindowTitle(editing ? tr("编辑已知设备") : tr("添加已知设备"));
    if (editing)
        original = editing->chaddr;

    macEdit = editor("editorMac", tr("硬件地址"),
                     editing ? dhcp::hardwareAddressText(editing->chaddr) : QString(), macLength);
    macEdit->setPlaceholderText("00:0C:29:AB:CD:EF");
    ipEdit = editor("editorIp", tr("IP地址"), editing ? editing->ip.toString() : QString(),
                    addressLength);
    netmaskEdit =
        editor("editorNetmask", tr("子网掩码"),
               editing ? editing->netmask.toString() : QString(defaultNetmask), addressLength);
    nameEdit = editor("editorName", tr("名称"), editing ? editing->name : QString());
    bootFileEdit =
        editor("editorBootFile", tr("启动文件"), editing ? editing->bootFile : QString());
    bootFileEdit->setPlaceholderText(tr("按网络启动设置"));

    // A label that is to look empty holds one space, so the dialog keeps its size.
    problemLabel = new QLabel(" ");
    problemLabel->setObjectName("editorProblem");
    problemLabel->setAccessibleName(tr("问题"));
    problemLabel->setTextFormat(Qt::PlainText);
    problemLabel->setWordWrap(true);
    QPalette red = problemLabel->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    problemLabel->setPalette(red);

    auto *buttons = new QDialogButtonBox;
    QPushButton *ok = buttons->addButton(tr("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("editorOk");
    ok->setDefault(true);
    QPushButton *cancel = buttons->addButton(tr("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName("editorCancel");
    connect(buttons, &QDialogButtonBox::accepted, this, &KnownDeviceEditor::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &KnownDeviceEditor::reject);

    auto *form = new QFormLayout;
    form->addRow(tr("硬件地址："), macEdit);
    form->addRow(tr("IP地址："), ipEdit);
    form->addRow(tr("子网掩码："), netmaskEdit);
    form->addRow(tr("名称："), nameEdit);
    form->addRow(tr("启动文件："), bootFileEdit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problemLabel);
    layout->addWidget(buttons);
    setMinimumWidth(editorWidth);
}

void KnownDeviceEditor::accept()
{
    const QString why = whyRefused();
    if (!why.isEmpty()) {
        problemLabel->setText(why);
        return;
    }
    QDialog::accept();
}

QString KnownDeviceEditor::whyRefused()
{
    // The CSV reader's check and words, so that one translation serves both.
    const knownDevices::DeviceText text = knownDevices::deviceOf(
        macEdit->text().trimmed(), ipEdit->text().trimmed(), netmaskEdit->text().trimmed(),
        nameEdit->text().trimmed(), bootFileEdit->text().trimmed());
    if (!text.device)
        return text.why;
    typed = *text.device;
    if (typed.chaddr != original && list.find(typed.chaddr))
        return tr("硬件地址 %1 已在列表中").arg(dhcp::hardwareAddressText(typed.chaddr));
    // The edited entry may keep its own address, whatever its hardware address becomes.
    if (const KnownDevice *holder = list.holding(typed.ip); holder && holder->chaddr != original)
        return tr("IP地址 %1 已属于 %2").arg(typed.ip.toString(), entryText(*holder));
    return {};
}
