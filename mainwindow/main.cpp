// Program entry: the command line (help, version, the store) without a
// display, then one running copy per user, the data module, the main window
// and the event loop.

#include "data/datamodule.h"
#include "data/filecopy.h"
#include "data/language.h"
#include "mainwindow/commandline.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/programrun.h"
#include "platform/application.h"
#include "platform/plaintext.h"
#include "platform/singleinstance.h"

#include "dialogs/questiondialog.h"

#include <memory>
#include <optional>

int main(int argc, char *argv[])
{
    FileCopy::reportFileSizeLimitAsError();
    std::optional<DataStore> chosenStore;
    std::optional<UiLanguage> chosenLanguage;
    if (const int answered = answerCommandLine(argc, argv, chosenStore, chosenLanguage); answered >= 0)
        return answered;

    WindowSystemCheck windowSystem;
    TApplication app(argc, argv);
    windowSystem.release();
    setUpApplication(app);

    // Czech or English, and Qt's own dialogs and buttons with it.
    Language::install(app, Language::chooseAtStart(chosenLanguage));

    TSingleInstance instance(QString::fromLatin1(TsvcMainWnd::applicationTitle));
    if (instance.notifyRunningCopy())
        return 0;

    // Listen at once: a start during this copy's own start-up (while it still
    // shows a message about the database, say) finds it and ends too.
    instance.listen();
    installCoreUi();
    installHelpKey(&app);
    installPlainToolTips(&app);
    int result = 0;
    try {
        auto data = std::make_unique<Tdm>();
        dm = data.get();
        // The store named on the command line, remembered from now on.
        if (chosenStore)
            data->chooseStore(*chosenStore);
        data->DataModuleCreate();
        if (startUpGoesOn(*data)) {
            TsvcMainWnd mainWindow;
            QObject::connect(&instance, &TSingleInstance::raiseRequested, &mainWindow, &TsvcMainWnd::restoreAndRaise);
            result = runMainWindow(app, mainWindow);
        }
        data.reset();
    } catch (const std::exception &e) {
        // The data module could not even find its working folder.
        showErrorDialog(QStringLiteral("Kritická chyba"), QStringLiteral("Program nelze spustit."), &e, 0);
        result = 1;
    }
    dm = nullptr;
    return result;
}
