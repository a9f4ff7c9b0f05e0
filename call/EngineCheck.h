#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace zelto {

class IUserPrompt;
class CUtility;

// A process that holds the engine's SIP port.
struct PortHolder {
    pid_t pid = 0;
    QByteArray name;   // its command name (/proc/<pid>/comm)
    bool ours = false; // the same program as this one, under the same user
};

// What the engine check needs of the system; tests replace it.
class IEngineHost {
public:
    virtual ~IEngineHost() = default;
    // Another process bound to the UDP or TCP port, if any.
    virtual std::optional<PortHolder> FindPortHolder(quint16 port) = 0;
    // Asks the process to end and waits a little; true when it is gone.
    virtual bool EndProcess(pid_t pid) = 0;
    // Asks the system to restart; false when it refused.
    virtual bool RestartSystem() = 0;
    // When the system was started, in seconds since 1970.
    virtual int64_t BootTime() = 0;
};

// The real host: /proc for ports and processes, logind for the restart.
class CSystemEngineHost : public IEngineHost {
public:
    std::optional<PortHolder> FindPortHolder(quint16 port) override;
    bool EndProcess(pid_t pid) override;
    bool RestartSystem() override;
    int64_t BootTime() override;

    // The socket inodes bound to the port in /proc/net/{udp,tcp}[6] text.
    static QList<quint64> InodesOnPort(const QByteArray& table, quint16 port);
};

// Before the engine starts: is its SIP port held by something else? A
// leftover of an earlier run of this program since the same system start
// (the "StartTime" and "Quit" values say so) can only be cured by a
// restart; another holder is asked to close first. Owned by the controller
// next to the conference manager.
class CEngineCheck {
public:
    CEngineCheck(IEngineHost* host, IUserPrompt* prompt, CUtility* util = nullptr);

    void SetSipPort(quint16 port) { m_sipPort = port; }
    void SetHost(IEngineHost* host) { m_host = host; }
    void SetPrompt(IUserPrompt* prompt) { m_prompt = prompt; }
    quint16 SipPort() const { return m_sipPort; }

    // 0 go on; 1001 restart declined after an unclean end; 1002 restart
    // asked for; 1004 restart declined while another holder keeps the port.
    int CheckEngine();
    // "StartTime" and "Quit" = 1, once the engine runs.
    int RecordStart();
    // "Quit" = 0, once it has ended.
    int RecordCleanEnd();
    bool WasUncleanEnd();
    int RestartSystem();

private:
    IEngineHost* m_host;
    IUserPrompt* m_prompt;
    CUtility* m_util;
    quint16 m_sipPort = 0;
};

} // namespace zelto
