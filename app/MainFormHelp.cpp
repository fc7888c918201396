// The Help menu: the HTML guide, the mail and web links, the About window.

#include <QFileInfo>

#include "AboutForm.h"
#include "MainForm.h"
#include "WebLinks.h"

namespace {

const char* const MissingHelpMessage = "Can't find help file!";

} // namespace

bool TMainForm::OpenHelp()
{
    if (!QFileInfo::exists(FEnvironment.HelpFileName)) {
        ShowNotice(FEnvironment.Services, this, MissingHelpMessage);
        return false;
    }
    FEnvironment.Services.OpenUrl(QUrl::fromLocalFile(FEnvironment.HelpFileName));
    return true;
}

void TMainForm::muContentsClick()
{
    OpenHelp();
}

void TMainForm::muSupportClick()
{
    FEnvironment.Services.OpenUrl(MailLink(WebLinks().SupportEmail, SupportSubject));
}

void TMainForm::muOrderClick()
{
    FEnvironment.Services.OpenUrl(MailLink(WebLinks().SalesEmail, OrderSubject));
}

void TMainForm::muRastivaClick()
{
    FEnvironment.Services.OpenUrl(QUrl(WebLinks().ProductPage));
}

void TMainForm::muLumivoClick()
{
    FEnvironment.Services.OpenUrl(QUrl(WebLinks().LumivoPage));
}

void TMainForm::muAboutClick()
{
    TAboutForm about(this, FEnvironment.Services);
    FEnvironment.Services.ShowModal(about);
}
