// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/app/Startup.h"

#include "engine/config/cConfiguration.h"
#include "engine/core/Exceptions.h"
#include "engine/core/Tools.h"
#include "engine/database/TModule.h"
#include "gui/app/TForORVELMain.h"
#include "gui/widgets/MessageBox.h"
#include "gui/widgets/Styles.h"
#include "gui/widgets/TApplication.h"
#include "gui/widgets/TForAppException.h"
#include "gui/widgets/WaitIndicator.h"

#include <QTextStream>

#include <memory>

namespace
{
// The module whose creation installed the handler, so that only its end removes it.
const TModule *handlerOwner = nullptr;

// Writes the text to standard error and then shows the same text in an error message box.
void ReportFatal(const QString &text)
{
    QTextStream(stderr) << text << Qt::endl;
    MessageBox::error(text);
}
} // namespace

std::unique_ptr<TModule> CreateDataModule(const cConfiguration *configuration,
                                          const QString &sqlDriver)
{
    auto dataModule = std::make_unique<TModule>(sqlDriver, nullptr);
    dataModule->SetConfiguration(configuration);
    // Any exception that no code catches is shown in the exception window, with ExceptionTitle as
    // its title and ExceptionContext as its context.
    TApplication::setExceptionHandler([](QObject *, const std::exception &error) {
        TForAppException::Execute(ExceptionTitle, error, ExceptionContext);
    });
    const TModule *owner = dataModule.get();
    handlerOwner = owner;
    // The lambda compares against the owner it captured, so if a later CreateDataModule call has
    // already taken handlerOwner, destroying this older module leaves the newer module's handler
    // in place.
    QObject::connect(dataModule.get(), &QObject::destroyed, [owner] {
        if (handlerOwner == owner) {
            TApplication::setExceptionHandler({});
            handlerOwner = nullptr;
        }
    });
    return dataModule;
}

int RunApplication(int argc, char *argv[])
{
    TApplication application(argc, argv);
    TApplication::setApplicationName(QStringLiteral("ORVEL BACKUP"));
    Styles::RememberSystemLook();

    InitApplicationFolders();

    auto configuration =
        std::make_unique<cConfiguration>(SystemPath + AppName + QStringLiteral(".config"));
    // A configuration that cannot be read ends the program with status 1, before any style, data
    // module or window exists.
    try {
        configuration->Read();
    } catch (const std::exception &error) {
        ReportFatal(ExceptionMessage(error));
        return 1;
    }
    AppConfiguration = configuration.get();

    // Before any window, so that every window is created in the chosen look.
    Styles::ApplyStartupStyle(AppConfiguration->FAppearence.skin);

    // Creating the data module installs the handler of exceptions that no code catches; it lives
    // until the windows are gone.
    auto dataModule = CreateDataModule(AppConfiguration);
    Module = dataModule.get();
    TModule::SetWaitHandlers(&WaitIndicator::Begin, &WaitIndicator::End);

    int status = 0;
    {
        // The main window lives in its own block so that it is destroyed as soon as the event loop
        // returns, before the configuration is written back and the data module released.
        TForORVELMain mainWindow;
        mainWindow.show();
        status = TApplication::exec();
    }

    // A failed write turns the status into 1 but does not skip the release steps below.
    try {
        AppConfiguration->Write();
    } catch (const std::exception &error) {
        ReportFatal(ExceptionMessage(error));
        status = 1;
    }
    // The global is cleared before its object is destroyed, so it never points at a freed
    // configuration; the data module goes last, and its destruction removes the exception handler.
    AppConfiguration = nullptr;
    configuration.reset();
    ReleaseApplicationTexts();
    TModule::SetWaitHandlers({}, {});
    dataModule.reset();
    return status;
}
