// The program's entry: the application titled "Rastiva", the splash window
// while the main window and the hidden preview are made, then the message loop.

#include <memory>

#include "Application.h"
#include "FormatTable.h"
#include "MainForm.h"
#include "PreviewForm.h"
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
    // The preview lives as long as the program, hidden until asked for.
    TPreviewForm previewForm;
    mainForm.SetPreviewForm(&previewForm);

    splash->hide();
    splash.reset();

    mainForm.show();
    return application.exec();
}
