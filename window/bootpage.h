#ifndef WINDOW_BOOTPAGE_H
#define WINDOW_BOOTPAGE_H

#include <QWidget>

class Engine;

QT_BEGIN_NAMESPACE
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
QT_END_NAMESPACE

// The boot settings as the operator sets them: the folder the TFTP server
// serves, each kind of client's default boot file, and which server
// addresses the replies give. A change goes to the engine as soon as an
// edit is left; the window saves it.
class BootPage : public QWidget
{
    Q_OBJECT

public:
    explicit BootPage(Engine *engine, QWidget *parent = nullptr);

signals:
    // The operator changed a setting; the engine has it already.
    void bootChanged();

private:
    void take();
    void chooseFolder();

    Engine *engine = nullptr;
    QLineEdit *folderEdit = nullptr;
    QPushButton *browseButton = nullptr;
    QLineEdit *biosEdit = nullptr;
    QLineEdit *uefi64Edit = nullptr;
    QLineEdit *uefiArm32Edit = nullptr;
    QLineEdit *uefiArm64Edit = nullptr;
    QLineEdit *ubootArm32Edit = nullptr;
    QLineEdit *ubootArm64Edit = nullptr;
    QLineEdit *ipxeEdit = nullptr;
    QComboBox *serversBox = nullptr;
    QLabel *problemLabel = nullptr;
};

#endif // WINDOW_BOOTPAGE_H
