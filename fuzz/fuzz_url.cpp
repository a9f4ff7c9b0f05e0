// URLs: any text split into its parts as the HTTP client reads them, and
// the request URLs the controller builds from values a server or a user
// gave (message ids, account ids, addresses, texts), which must keep the
// web server's host, port and path whatever those values hold.
#include "FuzzInput.h"

#include "platform/TextFormat.h"
#include "protocol/HttpClient.h"
#include "protocol/Url.h"
#include "resources/StringTable.h"
#include "session/WebReplies.h"

#include <QList>

#include <cstdlib>

namespace {

const QByteArray kBase = "http://127.0.0.1:8080";

void expectWebServer(const QByteArray& built, const char* path)
{
    const zelto::CUrl url(built);
    if (url.scheme != "http" || url.host != "127.0.0.1" || url.port != "8080" || url.path != path ||
        !url.fragment.isEmpty() || !url.query.startsWith('?'))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace zelto;
    const QByteArray text = fuzz::Bytes(data, size);
    const CUrl url(text);
    (void)HttpClient::SchemeKind(url.scheme);
    if (url.scheme.contains(':') || url.host.contains('/') || url.port.contains('/') ||
        url.path.contains('#') || url.path.contains('?'))
        std::abort();

    // The same bytes as the values of the controller's requests.
    QList<QByteArray> v = text.split('\n');
    while (v.size() < 6)
        v.append(QByteArray());
    expectWebServer(FormatText(StringText(IDS_URL_BOOT), kBase.constData(), UrlValue(v[0]).constData(),
                               UrlValue(v[1]).constData()),
                    "ipl/dll/ipl.dll");
    expectWebServer(FormatText(StringText(IDS_URL_GET_MESSAGE), kBase.constData(), UrlValue(v[0]).constData(),
                               7, UrlValue(v[1]).constData(), 1, 0),
                    "ipl/dll/ipl.dll");
    expectWebServer(FormatText(StringText(IDS_URL_FORWARD), kBase.constData(), UrlValue(v[0]).constData(), 7,
                               UrlValue(v[1]).constData(), UrlValue(v[2]).constData(),
                               UrlValue(v[3]).constData(), UrlValue(v[4]).constData()),
                    "ipl/asp/brevant/FwdMsgToEmail.asp");
    return 0;
}
