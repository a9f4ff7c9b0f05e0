// zelto-service: the local Zelto service (web server, notification server,
// control socket), its control client, and the WAV encoder of the demo set-up.

#include "service/AudioCodec.h"
#include "service/ControlServer.h"
#include "service/Gateway.h"
#include "service/ZeltoService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zelto;

namespace {

// Both ends stay -1 until Serve makes the pair: OnSignal writes to [1], and a notifier in the
// event loop watches [0].
int g_signalPipe[2] = {-1, -1};

// A signal can interrupt any code, even inside Qt or the allocator, so the handler only calls
// write, which is allowed there. The byte wakes the event loop, and quitting happens in normal
// context.
void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// Serve and Ctl both fall back on this, so a service and a ctl started in the same environment
// without --control meet at the same socket. The user id in the /tmp name keeps the services of
// different users apart.
QString DefaultControlPath()
{
    const QString fromEnv = qEnvironmentVariable("ZELTO_SERVICE_CONTROL");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + QStringLiteral("/zelto-service.sock");
    return QStringLiteral("/tmp/zelto-service-%1.sock").arg(::getuid());
}

// Hands the code back so that callers can return it as the exit status: 2 for a wrong command
// line, 0 when help was asked for.
int Usage(QTextStream& err, int code = 2)
{
    err << "usage:\n"
           "  zelto-service [serve] --data DIR [--web-port N] [--notify-port N] [--control PATH]\n"
           "                [--heartbeat SECONDS] [--client-heartbeat SECONDS] [--response-timeout SECONDS]\n"
           "                [--update-file FILE] [--update-path /PATH] [--new-version-url URL]\n"
           "                [--no-gateway] [--gateway-port N] [--client-sip HOST:PORT] [--prompt FILE]\n"
           "                [--voice-message FILE] [--answer-timeout SECONDS]\n"
           "  zelto-service ctl [--control PATH] COMMAND [ARGS...]   (zelto-service ctl help)\n"
           "  zelto-service encode IN.wav OUT.wav [gsm|pcm]\n";
    err.flush();
    return code;
}

// An option that was not given counts as success and leaves *value alone, so the caller's default
// stands. Both bounds are inclusive; text such as "12x" fails the conversion, and *value is not
// written on failure.
bool ReadInt(const QCommandLineParser& p, const QString& name, int min, int max, int* value, QTextStream& err)
{
    if (!p.isSet(name))
        return true;
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v < min || v > max) {
        err << "--" << name << " must be a number from " << min << " to " << max << "\n";
        return false;
    }
    *value = v;
    return true;
}

int Serve(QCoreApplication& app, const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QCommandLineParser p;
    p.addOptions({
        {QStringLiteral("data"), QStringLiteral("data folder"), QStringLiteral("DIR")},
        {QStringLiteral("web-port"), QStringLiteral("web port (0 = free)"), QStringLiteral("N")},
        {QStringLiteral("notify-port"), QStringLiteral("notification port (0 = free)"), QStringLiteral("N")},
        {QStringLiteral("control"), QStringLiteral("control socket path"), QStringLiteral("PATH")},
        {QStringLiteral("heartbeat"), QStringLiteral("HB period in seconds"), QStringLiteral("S")},
        {QStringLiteral("heartbeat-ms"), QStringLiteral("HB period in milliseconds"), QStringLiteral("MS")},
        {QStringLiteral("client-heartbeat"), QStringLiteral("SKNHEARTBEAT"), QStringLiteral("S")},
        {QStringLiteral("response-timeout"), QStringLiteral("USERRESPONSETIMEOUT"), QStringLiteral("S")},
        {QStringLiteral("update-file"), QStringLiteral("update package"), QStringLiteral("FILE")},
        {QStringLiteral("update-path"), QStringLiteral("URL path of the update package"),
         QStringLiteral("PATH")},
        {QStringLiteral("new-version-url"), QStringLiteral("NEWVERSIONURL"), QStringLiteral("URL")},
        {QStringLiteral("no-gateway"), QStringLiteral("run without the SIP gateway")},
        {QStringLiteral("gateway-port"), QStringLiteral("gateway SIP port on 127.0.0.1 (0 = free)"),
         QStringLiteral("N")},
        {QStringLiteral("client-sip"), QStringLiteral("where clients take calls"),
         QStringLiteral("HOST:PORT")},
        {QStringLiteral("prompt"), QStringLiteral("what answered calls hear first"), QStringLiteral("FILE")},
        {QStringLiteral("voice-message"), QStringLiteral("what a call sent to voice mail leaves"),
         QStringLiteral("FILE")},
        {QStringLiteral("answer-timeout"), QStringLiteral("seconds a client may let a call ring"),
         QStringLiteral("S")},
    });
    // parse() only reports an error, where process() would end the program itself; this way the
    // usage text and exit status 2 stay under this function's control.
    if (!p.parse(args)) {
        err << p.errorText() << "\n";
        return Usage(err);
    }
    // main removes a leading "serve", so a word left over here is a mistyped command or a stray
    // argument, and the service does not start on it.
    if (!p.positionalArguments().isEmpty() || !p.isSet(QStringLiteral("data")))
        return Usage(err);

    ServiceConfig config;
    config.dataDir = QDir(p.value(QStringLiteral("data"))).absolutePath();
    config.controlPath = QFileInfo(p.isSet(QStringLiteral("control")) ? p.value(QStringLiteral("control"))
                                                                      : DefaultControlPath())
                             .absoluteFilePath();
    int webPort = 0;
    int notifyPort = 0;
    int heartbeat = config.heartbeatMs / 1000;
    int heartbeatMs = 0;
    // The chain stops at the first bad option, so one message is printed. The port range also
    // makes the casts to quint16 below lossless.
    if (!ReadInt(p, QStringLiteral("web-port"), 0, 65535, &webPort, err) ||
        !ReadInt(p, QStringLiteral("notify-port"), 0, 65535, &notifyPort, err) ||
        !ReadInt(p, QStringLiteral("heartbeat"), 0, 3600, &heartbeat, err) ||
        !ReadInt(p, QStringLiteral("heartbeat-ms"), 10, 3600000, &heartbeatMs, err) ||
        !ReadInt(p, QStringLiteral("client-heartbeat"), 0, 3600, &config.clientHeartbeatSec, err) ||
        !ReadInt(p, QStringLiteral("response-timeout"), 1, 600, &config.userResponseTimeoutSec, err))
        return 2;
    config.webPort = static_cast<quint16>(webPort);
    config.notifyPort = static_cast<quint16>(notifyPort);
    // The milliseconds win when both options are given. Their minimum is 10, so 0 can only mean
    // "not given": --heartbeat 30 gives 30000, and adding --heartbeat-ms 250 gives 250.
    config.heartbeatMs = heartbeatMs > 0 ? heartbeatMs : heartbeat * 1000;
    config.updateFile = p.value(QStringLiteral("update-file"));
    if (p.isSet(QStringLiteral("update-path"))) {
        config.updatePath = p.value(QStringLiteral("update-path")).toUtf8();
        // The length limit counts UTF-8 bytes, not characters. Without the option none of this
        // runs and the configuration's own default path stays.
        if (!config.updatePath.startsWith('/') || config.updatePath.contains('?') ||
            config.updatePath.size() > 200) {
            err << "--update-path must be a path beginning with / and without a query\n";
            return 2;
        }
    }
    config.newVersionUrl = p.value(QStringLiteral("new-version-url")).toUtf8();

    const bool withGateway = !p.isSet(QStringLiteral("no-gateway"));
    GatewayConfig gateway;
    const QString gatewayDir = QDir(config.dataDir).filePath(QStringLiteral("gateway"));
    gateway.folder = QDir(gatewayDir).filePath(QStringLiteral("engine"));
    gateway.recordFile = QDir(gatewayDir).filePath(QStringLiteral("heard.wav"));
    gateway.promptFile = p.isSet(QStringLiteral("prompt"))
                             ? p.value(QStringLiteral("prompt"))
                             : QDir(gatewayDir).filePath(QStringLiteral("prompt.wav"));
    gateway.voiceMessageFile = p.isSet(QStringLiteral("voice-message"))
                                   ? p.value(QStringLiteral("voice-message"))
                                   : QDir(gatewayDir).filePath(QStringLiteral("voicemail.wav"));
    // The configuration holds milliseconds and the option takes seconds, so the default is
    // converted here and the result back below.
    int answerTimeout = gateway.clientAnswerTimeoutMs / 1000;
    if (!ReadInt(p, QStringLiteral("gateway-port"), 0, 65535, &gateway.sipPort, err) ||
        !ReadInt(p, QStringLiteral("answer-timeout"), 1, 3600, &answerTimeout, err))
        return 2;
    gateway.clientAnswerTimeoutMs = answerTimeout * 1000;
    if (p.isSet(QStringLiteral("client-sip"))) {
        // An address and a port only: it becomes part of a SIP address.
        const QString value = p.value(QStringLiteral("client-sip"));
        const qsizetype colon = value.lastIndexOf(':');
        bool ok = colon > 0;
        const int port = ok ? value.mid(colon + 1).toInt(&ok) : 0;
        QHostAddress host;
        // setAddress takes literal addresses and looks no names up, so "localhost:5060" is
        // refused. An IPv6 literal would pass it, hence the protocol check.
        if (!ok || port < 1 || port > 65535 || !host.setAddress(value.left(colon)) ||
            host.protocol() != QAbstractSocket::IPv4Protocol) {
            err << "--client-sip must be an IPv4 address and a port, like 127.0.0.1:5060\n";
            return 2;
        }
        // Built from the parsed values, not from the text as typed, so port "05060" comes out as
        // 5060.
        gateway.defaultClientAddress = host.toString().toLatin1() + ":" + QByteArray::number(port);
    }
    // Sounds asked for must be there; without the demo's own the far end has
    // no prompt and a call sent to voice mail leaves no message.
    for (const char* option : {"prompt", "voice-message"}) {
        const QString file = p.value(QLatin1String(option));
        // With --no-gateway the sounds are not used, so a missing file does not stop the service.
        if (withGateway && p.isSet(QLatin1String(option)) && !QFileInfo(file).isFile()) {
            err << "zelto-service: " << file << " is missing\n";
            return 1;
        }
    }
    // With the gateway on, only a default path can still be missing here; named files were checked
    // above.
    if (!QFileInfo(gateway.promptFile).isFile())
        gateway.promptFile.clear();
    if (!QFileInfo(gateway.voiceMessageFile).isFile())
        gateway.voiceMessageFile.clear();

    // Many clients (the load test) need many descriptors.
    rlimit limit{};
    // A process may raise its soft limit up to the hard one without privileges. If that fails, the
    // service runs on with the limit it had.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }

    // Declared before gatewayRunning, so it is destroyed after it: the gateway keeps a valid
    // service pointer until its own end, on the early returns too.
    CZeltoService service;
    QString error;
    if (!service.Start(config, &error)) {
        err << "zelto-service: " << error << "\n";
        return 1;
    }
    std::unique_ptr<CGateway> gatewayRunning;
    if (withGateway) {
        gatewayRunning = std::make_unique<CGateway>(&service, gateway);
        if (!gatewayRunning->Start(&error)) {
            err << "zelto-service: " << error << "\n";
            return 1;
        }
        out << "zelto-service gateway: sip=" << gatewayRunning->Address()
            << " clients=" << gateway.defaultClientAddress << "\n";
    }
    // Printed after Start because with web port 0 the address is not settled until the server
    // listens. With --new-version-url given, the hint is left out.
    if (config.newVersionUrl.isEmpty() && !config.updateFile.isEmpty())
        err << "zelto-service: the update package is served at " << service.WebBaseUrl() << config.updatePath
            << "\n";

    // SIGTERM and SIGINT end the event loop, so the control socket is removed.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        // Installed only once the pair exists, so OnSignal has a descriptor to write to. Without
        // the pair, both signals keep their previous action.
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGINT, OnSignal);
    }
    // Writing to a peer that has closed its end would otherwise kill the whole service; ignored,
    // the write just fails with an error.
    std::signal(SIGPIPE, SIG_IGN);

    // Printed last, when the ports are open and the signals are set up, since scripts take it as
    // the sign to begin. The flush matters: the stream is buffered and exec() does not return
    // until shutdown.
    out << service.ReadyLine() << "\n";
    out.flush();
    return app.exec();
}

int Ctl(const QStringList& args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList rest = args;
    QString path = DefaultControlPath();
    // Recognised only in front of the command, so a later "--control" reaches the command as an
    // argument. From "--control /tmp/a.sock help", the path is /tmp/a.sock and "help" remains.
    if (rest.size() >= 2 && rest.first() == QLatin1String("--control")) {
        path = rest.at(1);
        rest.remove(0, 2);
    }
    if (rest.isEmpty())
        rest << QStringLiteral("help");
    // Serve makes its path absolute in the same way, so the same relative path given in the same
    // folder names the same socket.
    path = QFileInfo(path).absoluteFilePath();
    QString output;
    // Code 0 sends the output to stdout and any other code to stderr; the code is also the exit
    // status, so scripts can test it.
    const int code = CControlServer::Send(path, rest, &output);
    (code == 0 ? out : err) << output << "\n";
    return code;
}

// Decodes the input to samples and writes them as a new WAV file. Exit status 2 means wrong
// arguments, 1 a file that could not be read, encoded or written.
int Encode(const QStringList& args)
{
    QTextStream err(stderr);
    if (args.size() < 2 || args.size() > 3 ||
        (args.size() == 3 && args.at(2) != QLatin1String("gsm") && args.at(2) != QLatin1String("pcm")))
        return Usage(err);
    QVector<qint16> samples;
    QString error;
    if (!CAudioCodec::DecodeFile(args.at(0), &samples, &error)) {
        err << "zelto-service encode: " << error << "\n";
        return 1;
    }
    // Without a third argument the output is GSM 6.10, the same as with "gsm".
    const bool pcm = args.size() == 3 && args.at(2) == QLatin1String("pcm");
    const QByteArray wav =
        CAudioCodec::EncodeWav(samples, pcm ? CAudioCodec::Format::Pcm16 : CAudioCodec::Format::Gsm610);
    QFile file(args.at(1));
    // The order matters: an empty encoding is caught before open() truncates the file, so an
    // existing output survives it. A short write also counts as a failure.
    if (wav.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(wav) != wav.size()) {
        err << "zelto-service encode: cannot write " << args.at(1) << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelto-service"));
    QStringList args = app.arguments();
    const QString program = args.takeFirst();
    // value(0) gives an empty string when there are no arguments, where first() would not be
    // allowed. That case falls through to Serve, which prints the usage because --data is missing.
    const QString mode = args.value(0);
    if (mode == QLatin1String("--help") || mode == QLatin1String("-h") || mode == QLatin1String("help")) {
        QTextStream out(stdout);
        return Usage(out, 0);
    }
    if (mode == QLatin1String("ctl"))
        return Ctl(args.mid(1));
    if (mode == QLatin1String("encode"))
        return Encode(args.mid(1));
    if (mode == QLatin1String("serve"))
        args.removeFirst();
    // The parser skips the first entry as the program name, so it has to be put back or the first
    // option would be lost: "serve --data d" becomes the program, "--data", "d".
    args.prepend(program);
    return Serve(app, args);
}
