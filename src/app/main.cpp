// Lumidex: receives screen pictures from a capture device over a serial line, shows them as
// they arrive and saves them as bitmap files.
#include "ui/mainunit.h"
#include "ui/setting.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The title until the first status change; the window then shows the status word.
    QApplication::setApplicationName(QStringLiteral("Lumidex"));

    TMainForm mainForm;
    TSettingDlg settingDlg(&mainForm);
    mainForm.setSettingDialog(&settingDlg);

    mainForm.show();
    return QApplication::exec();
}
