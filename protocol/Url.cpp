#include "protocol/Url.h"

namespace zelto {

void CUrl::SetUrl(const QByteArray& url)
{
    scheme.clear();
    host.clear();
    port.clear();
    path.clear();
    fragment.clear();
    query.clear();
    if (url.isEmpty())
        return;

    // Scheme: the text before a ":" that comes before any "/", "#" or "?".
    qsizetype pos = 0;
    while (pos < url.size() && url[pos] != ':' && url[pos] != '/' && url[pos] != '#' && url[pos] != '?')
        ++pos;
    QByteArray rest;
    if (pos < url.size() && url[pos] == ':') {
        scheme = url.left(pos);
        rest = url.mid(pos + 1);
    } else {
        rest = url;
    }

    if (rest.startsWith("//")) {
        rest.remove(0, 2);
        // A port colon belongs to the authority: one further on (in the path
        // or the query, "?t=10:30") does not split the host.
        const qsizetype authorityEnd = rest.indexOf('/');
        const qsizetype colon = rest.indexOf(':');
        if (colon >= 0 && (authorityEnd < 0 || colon < authorityEnd)) {
            host = rest.left(colon);
            rest.remove(0, colon + 1);
            const qsizetype slash = rest.indexOf('/');
            if (slash < 0) {
                port = rest;
                return;
            }
            port = rest.left(slash);
            rest.remove(0, slash + 1);
        } else {
            const qsizetype slash = rest.indexOf('/');
            if (slash < 0) {
                host = rest;
                return;
            }
            host = rest.left(slash);
            rest.remove(0, slash + 1);
        }
    }

    const qsizetype hash = rest.indexOf('#');
    if (hash >= 0) {
        path = rest.left(hash);
        fragment = rest.mid(hash + 1);
    } else {
        path = rest;
    }
    const qsizetype question = path.indexOf('?');
    if (question >= 0) {
        query = path.mid(question);
        path.truncate(question);
    }
}

} // namespace zelto
