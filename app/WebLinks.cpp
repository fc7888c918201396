#include "WebLinks.h"

const TWebLinks& WebLinks()
{
    static const TWebLinks links{RASTIVA_SUPPORT_EMAIL, RASTIVA_SALES_EMAIL, RASTIVA_WEB_SITE, RASTIVA_PRODUCT_PAGE,
                                 RASTIVA_LUMIVO_PAGE};
    return links;
}

QUrl MailLink(const QString& address, const QString& encodedSubject)
{
    // StrictMode keeps the "%20" of the subject as written instead of decoding it.
    return QUrl("mailto:" + address + "?subject=" + encodedSubject, QUrl::StrictMode);
}
