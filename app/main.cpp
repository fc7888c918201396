// The program's entry: the application titled "Rastiva", the splash window
// while the main window is made, then the message loop.

#include <memory>

#include "Application.h"
#include "FormatTable.h"
#include "MainForm.h"
#include "SplashForm.h"
#include "WindowSystem.h"

int main(int argc, char* argv[])
{
    RegisterImageFormats();
    PreferX11OnWayland();
    TRastivaApplication application(argc, argv);
    ApplyRastivaLook(application);

    auto splash = std::make_unique<TSplashForm>();
    splash->ShowAndPaint();

    TMainForm mainForm;
    // The preview window is created here, hidden, when its issue lands.

    splash->hide();
    splash.reset();

    mainForm.show();
    return application.exec();
}
