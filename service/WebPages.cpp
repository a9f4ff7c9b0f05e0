/*
 * Builds complete HTML pages as byte arrays for the web server to send. Each page function writes
 * only its own body and passes it with a title to one frame, which adds the head, style,
 * navigation links and footer. Text taken from an account or a request is escaped on its way into
 * the body, while fixed markup is joined in as it is. Nothing is stored between calls, and the
 * HTTP status is left to the caller.
 */
#include "service/WebPages.h"

#include "service/AccountBook.h"

#include <QString>

namespace zelto::WebPages {

namespace {

// Goes through QString for toHtmlEscaped, which replaces angle brackets, ampersands and double
// quotes. Single quotes stay, so the result fits element text or a double-quoted attribute.
QByteArray Escape(const QByteArray& text)
{
    return QString::fromUtf8(text).toHtmlEscaped().toUtf8();
}

// Puts title in twice, as page title and as heading, and escapes neither argument: a caller must
// escape outside text before passing it in.
QByteArray Frame(const QByteArray& title, const QByteArray& body)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" + title +
           " - Zelto</title>\n<style>body{font-family:sans-serif;max-width:40em;margin:2em auto;color:#222}"
           "h1{color:#a01818}nav a{margin-right:1em}</style></head>\n<body>\n<nav><a href=\"/ipl/asp/home/"
           "HomePage.asp\">Home</a><a href=\"/ipl/asp/help/HelpOverview.asp\">Help</a></nav>\n<h1>" +
           title + "</h1>\n" + body +
           "\n<p><small>Served by zelto-service, the local Zelto service.</small></p>\n"
           "</body></html>\n";
}

} // namespace

QByteArray Help()
{
    return Frame(
        "Zelto Phone Help",
        "<h2>Making calls</h2><p>Type a number on the keypad or pick a contact in the phone book and "
        "press Call. Numbers of North America have 7, 10 or 11 digits; international numbers begin "
        "with 011.</p>\n"
        "<h2>Answering calls</h2><p>When the phone rings, press Answer before the count-down ends, or "
        "send the caller to voice mail.</p>\n"
        "<h2>Voice mail</h2><p>New messages are fetched as soon as they arrive. Select one in the list "
        "to play it, delete it or forward it by e-mail.</p>");
}

QByteArray Account(const ServiceAccount* account, int messageCount)
{
    if (!account)
        return Frame("My Zelto", "<p>Your session could not be confirmed. Please check the phone number and "
                                 "password in the options of Zelto Phone.</p>");
    return Frame("My Zelto", "<p>Welcome, " + Escape(account->firstName) + " " + Escape(account->lastName) +
                                 ".</p>\n<table><tr><td>Phone number</td><td>" + Escape(account->did) +
                                 "</td></tr><tr><td>Extension</td><td>" + Escape(account->ext) +
                                 "</td></tr><tr><td>Voice messages held</td><td>" +
                                 QByteArray::number(messageCount) + "</td></tr></table>");
}

QByteArray Home(const ServiceAccount* account)
{
    QByteArray greeting = "<p>Your Internet phone number rings on your computer wherever you are.</p>";
    // mid(3) cuts the three characters of the opening paragraph tag off the default greeting, so
    // that the name and the default sentence share one paragraph. A different start of the default
    // needs a different number here.
    if (account)
        greeting = "<p>Hello " + Escape(account->firstName) + ". " + greeting.mid(3);
    return Frame("Zelto", greeting +
                              "\n<ul><li><a href=\"/ipl/asp/help/HelpOverview.asp\">Help</a></li>"
                              "<li><a href=\"/ipl/asp/jp/j001.asp\">Get a new Internet phone number</a>"
                              "</li></ul>");
}

QByteArray SignUp(const QByteArray& refId, const QByteArray& subRef)
{
    return Frame("Get a New Internet Phone Number",
                 "<p>New numbers are given out by the administrator of this service: an account is one entry "
                 "in its accounts.json file.</p>\n<p>Referral: " +
                     Escape(refId) + " / " + Escape(subRef) + "</p>");
}

QByteArray NotFound(const QByteArray& path)
{
    return Frame("Page not found", "<p>There is no page " + Escape(path) + " here.</p>");
}

} // namespace zelto::WebPages
