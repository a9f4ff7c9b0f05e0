/*
 * Fills three device lists from the sound server and copies their selections into the caller's
 * SoundChoice. The constructor shows the stored names first, then FillLists puts in the server's
 * devices, at once and again whenever the connection calls the listener. Refills take the
 * selection from the list itself, and the choice stays untouched until ReadControls.
 */
#include "dialogs/SoundPage.h"

#include "messages/PulseConnection.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zelto {

namespace {

QString Text(int id)
{
    return QString::fromLatin1(StringText(id));
}

// Refills a list with "System default" (data empty) and the devices by
// description (data the device name), keeping the selection: the current
// one, or the stored name when the list is first filled.
void Fill(QComboBox* box, const std::vector<CPulseConnection::ListedDevice>& devices,
          const QByteArray& selected)
{
    box->clear();
    box->addItem(Text(IDS_SOUND_DEFAULT), QByteArray());
    for (const auto& d : devices) {
        // In PulseAudio a monitor source records what an output plays, so it is no microphone.
        if (d.monitor)
            continue;
        box->addItem(QString::fromUtf8(d.description), d.name);
    }
    // The name serves as both label and data, so later refills find it again, and once the device
    // is back it shows under its description.
    if (!selected.isEmpty() && box->findData(selected) < 0)
        box->addItem(QString::fromUtf8(selected), selected); // chosen, not there now
    // findData gives -1 when nothing matches; max turns that into row 0, the system default.
    box->setCurrentIndex(std::max(0, box->findData(selected)));
}

QByteArray Chosen(const QComboBox* box)
{
    return box->currentData().toByteArray();
}

} // namespace

CSoundPage::CSoundPage(SoundChoice* choice, std::shared_ptr<CPulseConnection> connection, QWidget* parent)
    : QWidget(parent), m_choice(choice), m_connection(std::move(connection))
{
    m_ring = new QComboBox(this);
    m_speaker = new QComboBox(this);
    m_microphone = new QComboBox(this);
    m_ringOnDefault = new QCheckBox(Text(IDS_SOUND_RING_ON_DEFAULT), this);
    m_ringOnDefault->setChecked(m_choice->ringOnDefault);
    m_echo = new QCheckBox(Text(IDS_SOUND_ECHO), this);
    m_echo->setChecked(m_choice->echoCancellation);

    auto* form = new QFormLayout;
    form->addRow(Text(IDS_SOUND_RING), m_ring);
    form->addRow(QString(), m_ringOnDefault);
    form->addRow(Text(IDS_SOUND_SPEAKER), m_speaker);
    form->addRow(Text(IDS_SOUND_MICROPHONE), m_microphone);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_echo);
    layout->addStretch();

    // FillLists reads its selection from the list, so the stored names must be current items
    // before it runs; on an empty list it would pick the default.
    Fill(m_ring, {}, m_choice->ringDevice);
    Fill(m_speaker, {}, m_choice->speakerDevice);
    Fill(m_microphone, {}, m_choice->microphoneDevice);
    if (m_connection) {
        FillLists();
        m_listener = m_connection->AddListener([this] { FillLists(); });
    }
}

CSoundPage::~CSoundPage()
{
    // The callback holds a bare pointer to this page, and the shared connection may outlive it.
    if (m_connection)
        m_connection->RemoveListener(m_listener);
}

void CSoundPage::FillLists()
{
    // Without a server the lists are empty: the default alone.
    Fill(m_ring, m_connection->Sinks(), Chosen(m_ring));
    Fill(m_speaker, m_connection->Sinks(), Chosen(m_speaker));
    Fill(m_microphone, m_connection->Sources(), Chosen(m_microphone));
}

QWidget* CSoundPage::ControlById(int id) const
{
    switch (id) {
    case kRingDevice:
        return m_ring;
    case kSpeaker:
        return m_speaker;
    case kMicrophone:
        return m_microphone;
    case kRingOnDefault:
        return m_ringOnDefault;
    case kEcho:
        return m_echo;
    default:
        return nullptr;
    }
}

// Writes to the caller's struct, which must outlive the page; saving it is left to the caller.
void CSoundPage::ReadControls()
{
    m_choice->ringDevice = Chosen(m_ring);
    m_choice->speakerDevice = Chosen(m_speaker);
    m_choice->microphoneDevice = Chosen(m_microphone);
    m_choice->ringOnDefault = m_ringOnDefault->isChecked();
    m_choice->echoCancellation = m_echo->isChecked();
}

} // namespace zelto
