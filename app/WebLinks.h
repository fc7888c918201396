#pragma once
// The maker's mail and web addresses (build settings) and the mail links the
// Help menu and the About window hand to the desktop.

#include <QString>
#include <QUrl>

struct TWebLinks {
    QString SupportEmail;
    QString SalesEmail;
    QString WebSite;
    QString ProductPage;
    QString LumivoPage;
};

// The addresses this build was configured with.
const TWebLinks& WebLinks();

// Mail subjects, already encoded for a mail link.
inline const QString SupportSubject = QStringLiteral("Rastiva%20Support");
inline const QString OrderSubject = QStringLiteral("Rastiva%20Order");

// "mailto:" + address + "?subject=" + encodedSubject, taken as it is.
QUrl MailLink(const QString& address, const QString& encodedSubject);
