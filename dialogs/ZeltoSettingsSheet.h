#pragma once

#include "dialogs/OptionsModel.h"

#include <QByteArray>
#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace zelto {

class CSoundPage;
class ISoundPlayer;
class IUserPrompt;

// The options sheet: four pages (the account, the notification sounds, the
// sound devices, about the program) with OK and Cancel, bound to the
// caller's copies.
// Whether the account page offers to sign up or shows the account is
// decided once, when the sheet is built. OK cleans and checks the account
// fields and asks one question when something is wrong; cancelling
// (Cancel, Escape, the close box) or answering No leaves Cancelled() true,
// and then nothing may be applied.
class CZeltoSettingsPropertySheet : public QDialog {
    Q_OBJECT
public:
    // The pages by their ids (the Sound page shows after Preferences).
    enum Page : int { kIdentificationPage = 0, kPreferencesPage = 1, kAboutPage = 2, kSoundPage = 3 };
    // Control ids of the pages (unique within a page), for tests.
    enum Control : int {
        kNumber = 1001,
        kExtension = 1002,
        kPassword = 1018,
        kWebButton = 1015,
        kInfoText = 1140,
        kHintText = 1147,
        kCallBeep = 1010,
        kCallWave = 1012,
        kCallPlay = 1046,
        kCallBrowse = 1013,
        kMsgBeep = 1014,
        kMsgWave = 1008,
        kMsgPlay = 1047,
        kMsgBrowse = 1015,
        kAudioType = 1011,
        kStartWithDesktop = 1900,
        kDoNotDisturb = 1901,
        kDoNotDisturbKind = 1902,
        kVersion = 1006,
        kAboutNumber = 1001,
        kCustomer = 1005,
        kHomeButton = 1151,
    };
    // The built-in sounds the Play buttons fall back to.
    static constexpr int kBuiltInCallSound = 331;
    static constexpr int kBuiltInMessageSound = 171;
    // The file filter of Browse.
    static const char* WaveFilter();

    CZeltoSettingsPropertySheet(OptionsCopies* copies, const Identity& identity,
                                const QByteArray& versionText, ISoundPlayer* sound, IUserPrompt* prompt,
                                QWidget* parent = nullptr);

    bool Cancelled() const { return m_cancelled; }
    bool IsSignUpMode() const { return m_signUp; }
    QTabWidget* Pages() const { return m_tabs; }
    QWidget* ControlById(int page, int id) const;
    CSoundPage* SoundPage() const { return m_soundPage; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

    // The Play and Browse actions, reachable by tests without the button.
    void PlayCallSound();
    void PlayMessageSound();

public slots:
    void accept() override;
    void reject() override;

private:
    QWidget* BuildIdentificationPage();
    QWidget* BuildPreferencesPage();
    QWidget* BuildAboutPage();
    void ReadControls();
    void OnNumberTyped();
    void EnableSoundGroups();
    void Browse(QLineEdit* edit);
    void OnWebButton();
    void OnHomeButton();

    OptionsCopies* m_copies;
    Identity m_identity; // read only: the web pages' values
    QByteArray m_version;
    ISoundPlayer* m_sound;
    IUserPrompt* m_prompt;
    bool m_signUp = false;
    bool m_cancelled = false;

    QTabWidget* m_tabs = nullptr;
    QLineEdit* m_number = nullptr;
    QLineEdit* m_ext = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_webButton = nullptr;
    QLabel* m_info = nullptr;
    QLabel* m_hint = nullptr;
    QCheckBox* m_callBeep = nullptr;
    QLineEdit* m_callWave = nullptr;
    QPushButton* m_callPlay = nullptr;
    QPushButton* m_callBrowse = nullptr;
    QCheckBox* m_msgBeep = nullptr;
    QLineEdit* m_msgWave = nullptr;
    QPushButton* m_msgPlay = nullptr;
    QPushButton* m_msgBrowse = nullptr;
    QCheckBox* m_audioType = nullptr;
    QCheckBox* m_startWithDesktop = nullptr;
    QCheckBox* m_doNotDisturb = nullptr;
    QComboBox* m_doNotDisturbKind = nullptr;
    QLineEdit* m_versionEdit = nullptr;
    QLineEdit* m_aboutNumber = nullptr;
    QLineEdit* m_customer = nullptr;
    QPushButton* m_homeButton = nullptr;
    CSoundPage* m_soundPage = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

// Opens the sheet modally on copies of the records and applies them when
// it was not cancelled. `mayApply` is asked at the moment of applying (a
// call or a ringing phone refuses it); when it refuses, nothing changes.
// Do not disturb is shown and changed when `dnd` is given. The Sound page's
// choice is read from the settings store and written back on OK.
OptionsOutcome RunOptionsSheet(QWidget* parent, Identity& identity, Preferences& prefs,
                               const QByteArray& versionText, ISoundPlayer* sound, IUserPrompt* prompt,
                               const std::function<bool()>& mayApply, CDoNotDisturb* dnd = nullptr);

} // namespace zelto
