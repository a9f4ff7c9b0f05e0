/*
 * Shows the options in a tabbed dialog and applies them once it has closed. RunOptionsSheet makes
 * the copies, runs the sheet on them and writes them to the records only if the sheet was
 * accepted, was not cancelled and mayApply agrees. Within the sheet the Build methods fill the
 * widgets from the copies, and ReadControls carries the widgets' state back before a sound is
 * played, around browsing and on OK. The desktop's autostart entry stands apart: it is not in the
 * copies, and accept() sets it directly.
 */
#include "dialogs/ZeltoSettingsSheet.h"

#include "base/PhoneNumber.h"
#include "base/UserPrompt.h"
#include "dialogs/SoundPage.h"
#include "messages/PulseConnection.h"
#include "messages/SoundPlayer.h"
#include "platform/Autostart.h"
#include "platform/WebOpener.h"
#include "resources/StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zelto {

namespace {

QString Text(int id)
{
    return QString::fromLatin1(StringText(id));
}

// The records hold text in the local 8-bit encoding; ReadControls converts back with toLocal8Bit,
// so both directions must use the same encoding.
QString Local(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes);
}

} // namespace

const char* CZeltoSettingsPropertySheet::WaveFilter()
{
    return "Wave files (*.wav *.WAV)";
}

// The copies are edited through the pointer and must outlive the sheet, while the identity and
// version are the sheet's own copies. The sound player and the prompt are not owned, and either
// may be null.
CZeltoSettingsPropertySheet::CZeltoSettingsPropertySheet(OptionsCopies* copies, const Identity& identity,
                                                         const QByteArray& versionText, ISoundPlayer* sound,
                                                         IUserPrompt* prompt, QWidget* parent)
    : QDialog(parent), m_copies(copies), m_identity(identity), m_version(versionText), m_sound(sound),
      m_prompt(prompt)
{
    setWindowTitle(Text(IDS_OPTIONS_CAPTION));
    setObjectName(QStringLiteral("ZeltoOptions"));
    // Decided once: the page keeps its mode while the sheet is open.
    m_signUp = COptionsModel::IsSignUpMode(*m_copies);

    m_tabs = new QTabWidget(this);
    // Four tabs: the sheet is made wide enough to show them all.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->addTab(BuildIdentificationPage(), QStringLiteral("Identification"));
    m_tabs->addTab(BuildPreferencesPage(), QStringLiteral("Preferences"));
    // The phone's own connection to the sound server (not started by the
    // sheet: without it the page offers the default alone).
    m_soundPage = new CSoundPage(&m_copies->Sound, CPulseConnection::Shared(false));
    // The tab positions differ from the Page ids: Sound sits at index 2 and About at index 3, but
    // kAboutPage is 2 and kSoundPage is 3. Don't pass a tab index to ControlById.
    m_tabs->addTab(m_soundPage, Text(IDS_SOUND_PAGE));
    m_tabs->addTab(BuildAboutPage(), QStringLiteral("About Zelto Phone"));

    // OK and Cancel only: changes take effect when the sheet closes.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_cancel = buttons->button(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &CZeltoSettingsPropertySheet::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CZeltoSettingsPropertySheet::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

QWidget* CZeltoSettingsPropertySheet::BuildIdentificationPage()
{
    auto* page = new QWidget;
    m_number = new QLineEdit(page);
    // The limit is set before the text because QLineEdit cuts text from setText to it as well. It
    // counts the characters shown, punctuation included.
    m_number->setMaxLength(COptionsModel::kNumberLength);
    m_ext = new QLineEdit(page);
    m_ext->setMaxLength(COptionsModel::kExtLength);
    m_password = new QLineEdit(page);
    m_password->setMaxLength(COptionsModel::kPasswordLength);
    m_password->setEchoMode(QLineEdit::Password);

    // Sign-up mode also covers a number without an extension, so the field need not be empty; the
    // number is then shown as stored.
    m_number->setText(Local(m_signUp ? m_copies->DID : DisplayForm(m_copies->DID)));
    m_ext->setText(Local(m_copies->Ext));
    m_password->setText(Local(m_copies->Password));

    m_webButton = new QPushButton(page);
    m_info = new QLabel(page);
    m_info->setWordWrap(true);
    m_hint = new QLabel(page);
    m_hint->setWordWrap(true);
    if (m_signUp) {
        m_webButton->setText(Text(IDS_OPT_GET_NUMBER));
        m_info->setText(Text(IDS_OPT_SIGNUP_INFO));
        m_hint->setText(Text(IDS_OPT_SIGNUP_HINT));
    } else {
        m_webButton->setText(Text(IDS_OPT_MY_ZELTO));
        m_info->setText(Text(IDS_OPT_ACCOUNT_INFO));
        m_hint->clear();
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Internet Phone &Number:"), m_number);
    form->addRow(QStringLiteral("E&xtension:"), m_ext);
    form->addRow(QStringLiteral("&Password Number:"), m_password);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(m_info);
    layout->addLayout(form);
    layout->addWidget(m_webButton, 0, Qt::AlignLeft);
    layout->addWidget(m_hint);
    layout->addStretch();

    // textEdited fires for the user's edits but not for setText, so the rewriting in OnNumberTyped
    // does not call itself again.
    connect(m_number, &QLineEdit::textEdited, this, &CZeltoSettingsPropertySheet::OnNumberTyped);
    connect(m_password, &QLineEdit::textEdited, this, &CZeltoSettingsPropertySheet::OnNumberTyped);
    connect(m_webButton, &QPushButton::clicked, this, &CZeltoSettingsPropertySheet::OnWebButton);
    return page;
}

// Builds the page from the copies, except for the autostart box, which shows the desktop's present
// state.
QWidget* CZeltoSettingsPropertySheet::BuildPreferencesPage()
{
    auto* page = new QWidget;
    m_callBeep = new QCheckBox(QStringLiteral("Sound Notification for Incoming &Calls"), page);
    m_callBeep->setChecked(m_copies->CallBeep != 0);
    m_callWave = new QLineEdit(Local(m_copies->WaveNewCall), page);
    m_callPlay = new QPushButton(QStringLiteral("Play"), page);
    m_callBrowse = new QPushButton(QStringLiteral("Browse..."), page);
    m_msgBeep = new QCheckBox(QStringLiteral("Sound Notification for Incoming &Messages"), page);
    m_msgBeep->setChecked(m_copies->MsgBeep != 0);
    m_msgWave = new QLineEdit(Local(m_copies->WaveNewMsg), page);
    m_msgPlay = new QPushButton(QStringLiteral("Play"), page);
    m_msgBrowse = new QPushButton(QStringLiteral("Browse..."), page);
    m_audioType = new QCheckBox(page);
    // Only the value 1 shows as checked. ReadControls writes back 0 or 1, so another stored value
    // becomes 0 if the box stays clear.
    m_audioType->setChecked(m_copies->AudioType == 1);
    // The option's explanation is long: a wrapped label beside the box.
    auto* audioText = new QLabel(Text(IDS_OPT_AUDIOTYPE), page);
    audioText->setWordWrap(true);
    audioText->setBuddy(m_audioType);

    auto* grid = new QGridLayout(page);
    // The row counter moves on with the last widget of each row: the call sound takes rows 0 and
    // 1, the message sound 2 and 3, the audio option 4, autostart 5 and do not disturb 6. That
    // leaves 7 as the empty row that takes the spare height.
    int row = 0;
    grid->addWidget(m_callBeep, row++, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Wave file:"), page), row, 0);
    grid->addWidget(m_callWave, row, 1);
    grid->addWidget(m_callPlay, row, 2);
    grid->addWidget(m_callBrowse, row++, 3);
    grid->addWidget(m_msgBeep, row++, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("Wave file:"), page), row, 0);
    grid->addWidget(m_msgWave, row, 1);
    grid->addWidget(m_msgPlay, row, 2);
    grid->addWidget(m_msgBrowse, row++, 3);
    auto* audioRow = new QHBoxLayout;
    audioRow->addWidget(m_audioType, 0, Qt::AlignTop);
    audioRow->addWidget(audioText, 1);
    grid->addLayout(audioRow, row++, 0, 1, 4);
    // Not a preference of the account: the desktop's own autostart entry.
    m_startWithDesktop = new QCheckBox(QStringLiteral("&Start with the desktop"), page);
    m_startWithDesktop->setChecked(Autostart::IsEnabled());
    grid->addWidget(m_startWithDesktop, row++, 0, 1, 4);
    // Do not disturb and how long; the kind is chosen while it is checked.
    m_doNotDisturb = new QCheckBox(Text(IDS_DND), page);
    m_doNotDisturb->setChecked(m_copies->DoNotDisturb.on);
    m_doNotDisturbKind = new QComboBox(page);
    // Each item carries its kind as an int, which findData and ReadControls use, so the order of
    // kKinds affects the display but not the meaning.
    for (CDoNotDisturb::Kind kind : CDoNotDisturb::kKinds)
        m_doNotDisturbKind->addItem(QString::fromLatin1(CDoNotDisturb::KindText(kind)),
                                    static_cast<int>(kind));
    m_doNotDisturbKind->setCurrentIndex(
        m_doNotDisturbKind->findData(static_cast<int>(m_copies->DoNotDisturb.kind)));
    // toggled fires on changes alone, so the starting state has to be set by hand.
    m_doNotDisturbKind->setEnabled(m_doNotDisturb->isChecked());
    auto* dndRow = new QHBoxLayout;
    dndRow->addWidget(m_doNotDisturb);
    dndRow->addWidget(m_doNotDisturbKind);
    dndRow->addStretch();
    grid->addLayout(dndRow, row++, 0, 1, 4);
    connect(m_doNotDisturb, &QCheckBox::toggled, m_doNotDisturbKind, &QWidget::setEnabled);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);

    // The same holds here: clicked comes from the user and not from setChecked, so the first call
    // sets the starting state.
    EnableSoundGroups();
    connect(m_callBeep, &QCheckBox::clicked, this, &CZeltoSettingsPropertySheet::EnableSoundGroups);
    connect(m_msgBeep, &QCheckBox::clicked, this, &CZeltoSettingsPropertySheet::EnableSoundGroups);
    connect(m_callPlay, &QPushButton::clicked, this, &CZeltoSettingsPropertySheet::PlayCallSound);
    connect(m_msgPlay, &QPushButton::clicked, this, &CZeltoSettingsPropertySheet::PlayMessageSound);
    connect(m_callBrowse, &QPushButton::clicked, this, [this] { Browse(m_callWave); });
    connect(m_msgBrowse, &QPushButton::clicked, this, [this] { Browse(m_msgWave); });
    return page;
}

QWidget* CZeltoSettingsPropertySheet::BuildAboutPage()
{
    auto* page = new QWidget;
    auto readOnly = [page](const QByteArray& text) {
        auto* edit = new QLineEdit(QString::fromLocal8Bit(text), page);
        edit->setReadOnly(true);
        return edit;
    };
    m_versionEdit = readOnly(m_version);
    // These fields show the identity as it was when the sheet opened; a number typed on the first
    // page does not appear here.
    m_aboutNumber = readOnly(DidDisplayForm(m_identity.Primary));
    m_customer = readOnly(m_identity.FirstName + ' ' + m_identity.LastName);
    auto* notice = new QLabel(Text(IDS_OPT_OWNERSHIP), page);
    notice->setWordWrap(true);
    m_homeButton = new QPushButton(QStringLiteral("Visit the Zelto web site"), page);
    m_homeButton->setFlat(true);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Zelto Phone Version:"), m_versionEdit);
    form->addRow(QStringLiteral("Internet Phone Number:"), m_aboutNumber);
    form->addRow(QStringLiteral("Customer Name:"), m_customer);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addWidget(notice);
    layout->addWidget(m_homeButton, 0, Qt::AlignLeft);
    layout->addStretch();
    connect(m_homeButton, &QPushButton::clicked, this, &CZeltoSettingsPropertySheet::OnHomeButton);
    return page;
}

// The page must be chosen first because ids repeat between pages: 1001 is both kNumber and
// kAboutNumber, and 1015 is both kWebButton and kMsgBrowse. An id that is not on the given page
// yields null.
QWidget* CZeltoSettingsPropertySheet::ControlById(int page, int id) const
{
    switch (page) {
    case kIdentificationPage:
        switch (id) {
        case kNumber:
            return m_number;
        case kExtension:
            return m_ext;
        case kPassword:
            return m_password;
        case kWebButton:
            return m_webButton;
        case kInfoText:
            return m_info;
        case kHintText:
            return m_hint;
        default:
            return nullptr;
        }
    case kPreferencesPage:
        switch (id) {
        case kCallBeep:
            return m_callBeep;
        case kStartWithDesktop:
            return m_startWithDesktop;
        case kDoNotDisturb:
            return m_doNotDisturb;
        case kDoNotDisturbKind:
            return m_doNotDisturbKind;
        case kCallWave:
            return m_callWave;
        case kCallPlay:
            return m_callPlay;
        case kCallBrowse:
            return m_callBrowse;
        case kMsgBeep:
            return m_msgBeep;
        case kMsgWave:
            return m_msgWave;
        case kMsgPlay:
            return m_msgPlay;
        case kMsgBrowse:
            return m_msgBrowse;
        case kAudioType:
            return m_audioType;
        default:
            return nullptr;
        }
    // The Sound page has its own id set, CSoundPage::Control.
    case kSoundPage:
        return m_soundPage->ControlById(id);
    case kAboutPage:
        switch (id) {
        case kVersion:
            return m_versionEdit;
        case kAboutNumber:
            return m_aboutNumber;
        case kCustomer:
            return m_customer;
        case kHomeButton:
            return m_homeButton;
        default:
            return nullptr;
        }
    default:
        return nullptr;
    }
}

// Takes the fields as typed; the number and extension keep their punctuation until accept() calls
// Validate. It also runs for Play and Browse, so the copies can hold edits before OK, which is
// harmless on Cancel because RunOptionsSheet then drops them. AskZeltoID and the proxy values have
// no control here and keep what Take gave them.
void CZeltoSettingsPropertySheet::ReadControls()
{
    m_soundPage->ReadControls();
    m_copies->DID = m_number->text().toLocal8Bit();
    m_copies->Ext = m_ext->text().toLocal8Bit();
    m_copies->Password = m_password->text().toLocal8Bit();
    m_copies->CallBeep = m_callBeep->isChecked() ? 1 : 0;
    m_copies->MsgBeep = m_msgBeep->isChecked() ? 1 : 0;
    m_copies->WaveNewCall = m_callWave->text().toLocal8Bit();
    m_copies->WaveNewMsg = m_msgWave->text().toLocal8Bit();
    m_copies->AudioType = m_audioType->isChecked() ? 1 : 0;
    m_copies->DoNotDisturb.on = m_doNotDisturb->isChecked();
    // The kind is read even when do not disturb is off.
    m_copies->DoNotDisturb.kind = static_cast<CDoNotDisturb::Kind>(m_doNotDisturbKind->currentData().toInt());
}

void CZeltoSettingsPropertySheet::OnNumberTyped()
{
    const QByteArray typed = m_number->text().toLocal8Bit();
    const QByteArray shown = COptionsModel::TypingForm(typed);
    // setText moves the cursor to the end, so the field is left alone when the form is unchanged;
    // otherwise each edit in the middle of the number would throw the cursor off.
    if (shown != typed)
        m_number->setText(Local(shown));
}

// Disabling a group keeps its text, and ReadControls still reads it, so switching a sound off does
// not lose the file name.
void CZeltoSettingsPropertySheet::EnableSoundGroups()
{
    const bool calls = m_callBeep->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_callWave), static_cast<QWidget*>(m_callPlay),
                       static_cast<QWidget*>(m_callBrowse)})
        w->setEnabled(calls);
    const bool messages = m_msgBeep->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(m_msgWave), static_cast<QWidget*>(m_msgPlay),
                       static_cast<QWidget*>(m_msgBrowse)})
        w->setEnabled(messages);
}

// Reads the controls first, so the preview uses the file name now in the field, even if it was
// just typed. Without a player it does nothing more.
void CZeltoSettingsPropertySheet::PlayCallSound()
{
    ReadControls();
    if (!m_sound)
        return;
    // A preview plays once, not in the ring's loop.
    if (m_copies->WaveNewCall.isEmpty())
        m_sound->PlayResource(kBuiltInCallSound, false);
    else
        m_sound->PlayNewMessageSound(m_copies->WaveNewCall);
}

void CZeltoSettingsPropertySheet::PlayMessageSound()
{
    ReadControls();
    if (m_sound)
        m_sound->PlayNewMessageSound(m_copies->WaveNewMsg); // empty: the built-in 171
}

// Lets the user pick a wave file for the given field, either the call's or the message's.
void CZeltoSettingsPropertySheet::Browse(QLineEdit* edit)
{
    ReadControls();
    const QString current = edit->text();
    const QString dir = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    // With a name in the field the dialog opens at that file and selects it if it exists.
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), current.isEmpty() ? dir : current,
                                                        QString::fromLatin1(WaveFilter()));
    // An empty result means the dialog was cancelled; the field then keeps its text.
    if (chosen.isEmpty() || !QFileInfo::exists(chosen))
        return;
    edit->setText(QFileInfo(chosen).absoluteFilePath());
    // Reads again so that the copies hold the new name at once.
    ReadControls();
}

// The mode fixed at construction decides, not what the fields hold now: typing a number and
// extension into a sign-up sheet does not turn this into the account button.
void CZeltoSettingsPropertySheet::OnWebButton()
{
    if (m_signUp) {
        OpenWebAddress(COptionsModel::SignUpUrl(m_identity, m_version));
    } else {
        // The token is made from the password as it stands in the field.
        OpenWebAddress(COptionsModel::AccountUrl(m_identity, m_password->text().toLocal8Bit()));
    }
}

// The password comes from the field, while the identity is the one the sheet was opened with.
void CZeltoSettingsPropertySheet::OnHomeButton()
{
    OpenWebAddress(COptionsModel::HomeUrl(m_identity, m_password->text().toLocal8Bit()));
}

// Order matters: the controls are read, then cleaned and checked, then the question is asked, and
// autostart is touched only after that, so an answer of No leaves it as it was.
void CZeltoSettingsPropertySheet::accept()
{
    ReadControls();
    // The cleaning changes the copies, not the fields on screen.
    const COptionsModel::Check check = COptionsModel::Validate(*m_copies);
    // One question, however many pages were shown.
    if (check.AnyWrong()) {
        // Without a prompt the answer counts as No. Yes goes on with the fields as they are, even
        // though the check found them wrong.
        const bool yes = m_prompt && m_prompt->AskYesNo(LoadString(IDS_ASK_REGISTRATION_WRONG));
        if (!yes)
            m_cancelled = true;
    }
    // Compares with the desktop's state at this moment, so the entry is written only when it
    // differs from the box.
    if (!m_cancelled && m_startWithDesktop->isChecked() != Autostart::IsEnabled())
        Autostart::SetEnabled(m_startWithDesktop->isChecked());
    // Also reached after No, so exec() returns Accepted then too; a caller has to test Cancelled()
    // as well as the result.
    QDialog::accept();
}

// Nothing sets the flag back to false, so a sheet object serves for one run.
void CZeltoSettingsPropertySheet::reject()
{
    m_cancelled = true;
    QDialog::reject();
}

OptionsOutcome RunOptionsSheet(QWidget* parent, Identity& identity, Preferences& prefs,
                               const QByteArray& versionText, ISoundPlayer* sound, IUserPrompt* prompt,
                               const std::function<bool()>& mayApply, CDoNotDisturb* dnd)
{
    OptionsCopies copies = COptionsModel::Take(identity, prefs);
    copies.DoNotDisturb = COptionsModel::TakeDoNotDisturb(dnd);
    // Kept from before the sheet edits the copies, so that ApplyDoNotDisturb can tell a new choice
    // from an untouched one.
    const DoNotDisturbChoice shown = copies.DoNotDisturb;
    copies.Sound = SoundChoice::Load();
    // Kept for the same reason: the store is written only if the choice differs from what was
    // loaded.
    const SoundChoice shownSound = copies.Sound;
    CZeltoSettingsPropertySheet sheet(&copies, identity, versionText, sound, prompt, parent);
    // A sheet ended by the program's own end (its loop left) is no OK.
    if (sheet.exec() != QDialog::Accepted || sheet.Cancelled())
        return OptionsOutcome::Discarded;
    // Asked after the sheet has closed, because a call may have begun while it was open. An empty
    // function counts as consent.
    if (mayApply && !mayApply())
        return OptionsOutcome::Discarded;
    const OptionsOutcome outcome = COptionsModel::Apply(copies, identity, prefs);
    // Without a CDoNotDisturb object the page still shows the setting, but a change to it has
    // nowhere to go and is dropped.
    if (dnd)
        COptionsModel::ApplyDoNotDisturb(shown, copies.DoNotDisturb, *dnd);
    // Read again at each ring and each call: nothing else to tell.
    if (copies.Sound != shownSound)
        copies.Sound.Store();
    // The outcome speaks for the account alone: it can be NothingChanged although preferences, do
    // not disturb or the sound choice were changed.
    return outcome;
}

} // namespace zelto
