#pragma once

#include "base/SoundChoice.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;

namespace zelto {

class CPulseConnection;

// The options' Sound page: the ring's device and the call's speaker and
// microphone, chosen among the sound server's devices by their
// descriptions with "System default" first, and the two switches. It edits
// the caller's copy of the choice; the lists follow the server while the
// page is open (the shared connection's subscription). Without a server
// (or a connection not started) the lists hold "System default" alone. A
// chosen device the server does not have now stays in its list under its
// name, so opening the sheet while it is unplugged does not lose it.
class CSoundPage : public QWidget {
    Q_OBJECT
public:
    // Control ids, for tests.
    enum Control : int {
        kRingDevice = 1950,
        kSpeaker = 1951,
        kMicrophone = 1952,
        kRingOnDefault = 1953,
        kEcho = 1954
    };

    CSoundPage(SoundChoice* choice, std::shared_ptr<CPulseConnection> connection, QWidget* parent = nullptr);
    ~CSoundPage() override;

    QWidget* ControlById(int id) const;
    // Puts what the controls show into the choice.
    void ReadControls();

private:
    void FillLists();

    SoundChoice* m_choice;
    std::shared_ptr<CPulseConnection> m_connection;
    int m_listener = 0;
    QComboBox* m_ring = nullptr;
    QComboBox* m_speaker = nullptr;
    QComboBox* m_microphone = nullptr;
    QCheckBox* m_ringOnDefault = nullptr;
    QCheckBox* m_echo = nullptr;
};

} // namespace zelto
