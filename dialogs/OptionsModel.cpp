/*
 * Backs an options dialog with plain copies of the account and preference records, so that edits
 * touch the records only when they are applied. Take fills the copies, Validate normalises and
 * checks them, and Apply writes back what differs and reports what happened to the account. Apply
 * checks nothing itself, so Validate has to run first on the same copies. Do-not-disturb follows a
 * similar take-and-apply pair, and the remaining functions build web addresses from the identity.
 */
#include "dialogs/OptionsModel.h"

#include "base/PhoneNumber.h"
#include "base/Utility.h"
#include "platform/TextFormat.h"
#include "resources/StringTable.h"
#include "session/ServiceDefaults.h"

#include <QUrl>

namespace zelto {

namespace {

// Reads the bytes as Latin-1 and encodes them as UTF-8, so the byte 0xE9 becomes "%C3%A9".
QByteArray Encoded(const QByteArray& value)
{
    return QUrl::toPercentEncoding(QString::fromLatin1(value));
}

QByteArray AccountPage(int format, const Identity& identity, const QByteArray& password)
{
    const QByteArray base = WebBaseFor(identity.Server);
    const int token = CUtility::MakeWebToken(password, identity.DIDEXTID);
    // The encoded temporary lives until the end of this full expression, which keeps its
    // constData() pointer valid during the call.
    return FormatText(StringText(format), base.constData(), Encoded(identity.DIDEXTID).constData(), token);
}

} // namespace

OptionsCopies COptionsModel::Take(const Identity& identity, const Preferences& prefs)
{
    OptionsCopies c;
    c.DID = identity.DID;
    c.Ext = identity.Ext;
    c.Password = identity.Password;
    c.WaveNewMsg = prefs.WaveNewMsg;
    c.WaveNewCall = prefs.WaveNewCall;
    c.ProxyName = prefs.ProxyName;
    c.AudioType = prefs.AudioType;
    c.MsgBeep = prefs.MsgBeep;
    c.CallBeep = prefs.CallBeep;
    c.AskZeltoID = prefs.AskZeltoID;
    c.ProxyPort = prefs.ProxyPort;
    return c;
}

// Text with nine or fewer characters after stripping comes back exactly as typed, so a number
// still being entered is not reformatted.
QByteArray COptionsModel::TypingForm(const QByteArray& typed)
{
    const QByteArray bare = StripNumber(typed);
    if (bare.size() > 9 && IsNanpNumber(bare))
        return DisplayForm(bare);
    return typed;
}

// A true flag in the result marks a field that failed. The number and extension are rewritten in
// place, even when a check fails.
COptionsModel::Check COptionsModel::Validate(OptionsCopies& copies)
{
    Check check;
    copies.DID = StripNumber(copies.DID);
    // Drops the leading country digit before the length check: "12125550123" becomes "2125550123".
    if (copies.DID.size() == 11 && copies.DID.startsWith('1'))
        copies.DID.remove(0, 1);
    check.number = copies.DID.size() < 10 || !IsAllDigits(copies.DID);

    copies.Ext = StripNumber(copies.Ext);
    check.extension = copies.Ext.size() < 3 || !IsAllDigits(copies.Ext);

    // The password is not stripped first, so a space or dash in it fails the check.
    check.password = copies.Password.size() < kPasswordLength || !IsAllDigits(copies.Password);
    return check;
}

// The outcome covers the account fields only; changed preferences alone still give NothingChanged.
OptionsOutcome COptionsModel::Apply(const OptionsCopies& c, Identity& identity, Preferences& prefs)
{
    OptionsOutcome outcome = OptionsOutcome::NothingChanged;
    if (c.DID != identity.DID || c.Password != identity.Password || c.Ext != identity.Ext) {
        // Must be worked out before the assignments below, which make both sides equal.
        const bool accountChanged = c.DID != identity.DID || c.Ext != identity.Ext;
        identity.Password = c.Password;
        identity.DID = c.DID;
        identity.Ext = c.Ext;
        // Primary is derived from the number and extension, so it has to be rebuilt whenever
        // either changes.
        identity.Primary = c.DID + c.Ext;
        outcome = accountChanged ? OptionsOutcome::AccountChanged : OptionsOutcome::PasswordChanged;
    }
    // Each preference is written only when it differs, as the records may
    // be read by others meanwhile.
    auto put = [](auto& field, const auto& value) {
        if (field != value)
            field = value;
    };
    put(prefs.AskZeltoID, c.AskZeltoID);
    put(prefs.AudioType, c.AudioType);
    put(prefs.CallBeep, c.CallBeep);
    put(prefs.MsgBeep, c.MsgBeep);
    put(prefs.WaveNewMsg, c.WaveNewMsg);
    put(prefs.WaveNewCall, c.WaveNewCall);
    put(prefs.ProxyName, c.ProxyName);
    put(prefs.ProxyPort, c.ProxyPort);
    return outcome;
}

// A null pointer gives the same default choice as do-not-disturb being off.
DoNotDisturbChoice COptionsModel::TakeDoNotDisturb(const CDoNotDisturb* dnd)
{
    DoNotDisturbChoice choice;
    if (dnd && dnd->IsOn()) {
        choice.on = true;
        choice.kind = dnd->CurrentKind();
    }
    return choice;
}

void COptionsModel::ApplyDoNotDisturb(const DoNotDisturbChoice& shown, const DoNotDisturbChoice& chosen,
                                      CDoNotDisturb& dnd)
{
    // An untouched choice leaves the current state alone, even if it changed after the choice was
    // taken.
    if (chosen == shown)
        return;
    if (chosen.on)
        dnd.TurnOn(chosen.kind);
    else
        dnd.TurnOff();
}

QByteArray COptionsModel::SignUpUrl(const Identity& identity, const QByteArray& versionText)
{
    const QByteArray base = WebBaseFor(identity.Server);
    const QByteArray refId = identity.RefID.isEmpty() ? LoadString(IDS_DEFAULT_REFID) : identity.RefID;
    const QByteArray subRef = identity.SubRefID.isEmpty() ? versionText : identity.SubRefID;
    return FormatText(StringText(IDS_URL_SIGNUP), base.constData(), Encoded(refId).constData(),
                      Encoded(subRef).constData());
}

QByteArray COptionsModel::AccountUrl(const Identity& identity, const QByteArray& password)
{
    return AccountPage(IDS_URL_MY_ZELTO, identity, password);
}

QByteArray COptionsModel::HomeUrl(const Identity& identity, const QByteArray& password)
{
    return AccountPage(IDS_URL_HOME, identity, password);
}

} // namespace zelto
