// The Help menu: the HTML guide, the mail and web links, the About window.

#include <QFileInfo>

#include "AboutForm.h"
#include "MainForm.h"
#include "WebLinks.h"

namespace {

const char* const MissingHelpMessage = "Can't find help file!";

} // namespace

// The file's existence is checked first, so a missing guide gives the notice instead of a desktop
// link to nothing. The result says whether it was opened; muContentsClick ignores it.
bool TMainForm::OpenHelp()
{
    if (!QFileInfo::exists(FEnvironment.HelpFileName)) {
        ShowNotice(FEnvironment.Services, this, MissingHelpMessage);
        return false;
    }
    OpenOnDesktop(FEnvironment.Services, this, QUrl::fromLocalFile(FEnvironment.HelpFileName));
    return true;
}

void TMainForm::muContentsClick()
{
    OpenHelp();
}

void TMainForm::muSupportClick()
{
    OpenOnDesktop(FEnvironment.Services, this, MailLink(WebLinks().SupportEmail, SupportSubject));
}

void TMainForm::muOrderClick()
{
    OpenOnDesktop(FEnvironment.Services, this, MailLink(WebLinks().SalesEmail, OrderSubject));
}

void TMainForm::muRastivaClick()
{
    OpenOnDesktop(FEnvironment.Services, this, QUrl(WebLinks().ProductPage));
}

void TMainForm::muLumivoClick()
{
    OpenOnDesktop(FEnvironment.Services, this, QUrl(WebLinks().LumivoPage));
}

// The About window is a local, so it is destroyed when this method returns.
void TMainForm::muAboutClick()
{
    TAboutForm about(this, FEnvironment.Services);
    FEnvironment.Services.ShowModal(about);
}
