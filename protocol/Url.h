#pragma once

#include <QByteArray>

namespace zelto {

// One URL split into its parts as the HTTP client uses them. The path never
// begins with the "/" that follows host and port; the query keeps its "?".
class CUrl {
public:
    CUrl() = default;
    explicit CUrl(const QByteArray& url) { SetUrl(url); }

    void SetUrl(const QByteArray& url);

    QByteArray scheme;
    QByteArray host;
    QByteArray port;
    QByteArray path;
    QByteArray fragment;
    QByteArray query;
};

} // namespace zelto
