#include "resources/StringTable.h"

#include <QHash>

#include <iterator>

namespace zelto {

namespace {

struct Entry {
    int id;
    const char* text;
};

// The string table. Texts are kept byte for byte; numbers that are not
// listed have no text.
constexpr Entry kStrings[] = {
    // Program, window and component names.
    {50001, "User-Agent: Zelto Player %s (Win95/98/NT,I)"},
    {50002, "1000"},
    {50003, "Conf"},
    {50004, "MPWClass"},
    {50005, "ZeltoPhoneClassWindow"},
    {50006, "Zelto Phone.exe"},
    {50007, "Zelto Phone"},
    {50011, "011"},
    {50012, "4.4.3385"},
    // written for this build
    {50013, "Zelto Phone Voice Message Index File - Do Not Modify."},
    {50015, "Zelto Phone 2.1"},
    {50016, "Zelto"},
    {50017, "Zelto"},
    {50018, "Zelto"},
    {50019, "Zelto"},

    // Keys of the web server's replies (tab separated) and the request method.
    {50020, "Date="},
    {50021, "Time="},
    {50022, "Message="},
    {50023, "CallerID="},
    {50024, "CallerIdName="},
    {50025, "Read="},
    {50026, "Length="},
    {50027, "ID="},
    {50028, "Get"},
    {50030, "SKNAddr="},
    {50031, "SKNPort="},

    // Commands to the notification server; the index of a command is its number minus 50032.
    {50032, "CMD=LOGIN;DID=%s;EXT=%s;PWD=%s;VER=%s;"},
    {50033, "CMD=LOGOUT;DIDEXTID=%s;"},
    {50034, "CMD=NTFY;EVENTNAME=%s;RID=%s;"},
    {50035, "CMD=GETINFO;DIDEXTID=%s;"},
    {50036, "CMD=GETNEWMSGLIST;DIDEXTID=%s;"},
    {50037, "CMD=MAKECALL;DIDEXTID=%s;FON=%s;"},
    {50038, "CMD=ENDCALL;DIDEXTID=%s;CALLHD=%s;CONFHD=%s;"},
    {50039, "CMD=RM;DIDEXT=%s;PWD=%s;"},
    {50040, "CMD=PING;DIDEXTID=%s;"},

    // Event names, and the event names that NTFY answers with.
    {50041, "NEWMESSAGE"},
    {50042, "UPDPROP"},
    {50043, "EXCEPTION"},
    {50044, "INCOMING"},
    {50045, "CALLEST"},
    {50046, "HANGUP"},
    {50047, "SHUTDOWN"},
    {50048, "DISCONNECT"},
    {50049, "HB"},
    {50050, "ACCEPT"},
    {50051, "IGNORE"},
    {50052, "FWDVM"},
    {50053, "ALIVE"},
    {50054, "RESTART"},

    // Keys of the notification server's texts, each with its "=".
    {50055, "EVENT="},
    {50056, "CMD="},
    {50057, "DIDEXTID="},
    {50058, "FIRSTNAME="},
    {50059, "LASTNAME="},
    {50060, "SKNHEARTBEAT="},
    {50061, "SKNCONNECTPAUSE="},
    {50062, "NEWVERSIONURL="},
    {50063, "USERRESPONSETIMEOUT="},
    {50064, "MSGID="},
    {50065, "FRM="},
    {50066, "SRCIP="},
    {50067, "CALLERID="},
    {50068, "CALLHD="},
    {50069, "CONFHD="},
    {50070, "DNIS="},
    {50071, "REASON="},
    {50072, "REASONSTR="},
    {50073, "REASONURL="},
    {50074, "GKIP="},
    {50075, "ADDRESSES="},
    {50076, "OPTTEXT="},
    {50077, "CCOPY="},
    {50079, "MsgID="},
    {50080, "PWD="},
    {50081, "NEWDID="},
    {50082, "NEWEXT="},

    // Result words sent as the value of "REASON=".
    {50083, "ALREADYCONNECTED"},
    {50084, "INVALIDLOGIN"},
    {50085, "EXPIRED"},
    {50086, "FAILED"},
    {50087, "OTHER"},
    {50088, "INVALIDFON"},

    // Folder of the message store, the update package and the phone book.
    {50089, ".\\msg\\"},

    // The LCD markup tags, for code that builds screen texts.
    {50097, "<N>"},
    {50098, "<B>"},
    {50099, "</B>"},
    {50100, "<U>"},
    {50101, "</U>"},
    {50102, "<L>"},
    {50103, "</L>"},
    {50104, "<2>"},
    {50105, "<3>"},
    {50106, "<4>"},

    // Words of the message list and the tray icon.
    {50107, "Unknown"},
    {50108, "Today"},
    {50109, "To be downloaded"},
    {50110, "Zelto Phone"},

    // Tooltips of the phone window and the phone book window.
    {50111, "Select Previous Message"},
    {50112, "Select Next Message"},
    {50113, "Play Selected Message"},
    {50114, "Stop Selected Message"},
    {50115, "Delete Selected Message"},
    {50116, "Minimize Zelto Phone"},
    {50117, "Hide Zelto Phone"},
    // written for this build
    {50118, "Visit www.zelto.com"},
    {50119, "Go to Customer Support"},
    {50120, "Check Your Messages"},
    {50121, "Open Your Phone Book"},
    {50122, "Edit Zelto Phone Options"},
    {50123, "Access Your Account Information"},
    {50124, "Make a Phone Call"},
    {50125, "End the Call"},
    {50126, "Increase Microphone Volume"},
    {50127, "Decrease Microphone Volume"},
    {50128, "Increase Volume"},
    {50129, "Decrease Volume"},
    {50130, "Add a Contact"},
    {50131, "Edit Selected Contact"},
    {50132, "Delete Selected Contact"},
    {50133, "Call Selected Contact"},
    {50134, "Forward a Voice Mail to this Contact"},
    {50135, "Minimize Phone Book"},
    {50136, "Close Phone Book"},

    // Message boxes of the NetMeeting checks, the codec check and the update.
    {50137, "Zelto Phone did not start-up correctly and cannot be used until your system is rebooted.  Do "
            "you want to reboot now?"},
    {50138, "Zelto Phone has detected that Netmeeting, a necessary component of Zelto Phone, was not shut "
            "down properly and may be in use by another application.  Rebooting your system may resolve this "
            "problem.  Do you want to reboot now?"},
    {50139, "To receive call you need Microsoft Netmeeting 3.01"},
    {50140, "Wrong Version"},
    {50141, "To receive call you need Microsoft Netmeeting 3.01"},
    {50142, "Wrong Version"},
    {50143, "Conf Object initiliasation failed"},
    {50144, "System error"},
    // written for this build
    {50145, "Zelto Phone could not find the GSM 6.10 audio codec on your PC.  To listen to your voice mail, "
            "click the Options button and check the voice mail option on the Preferences page."},
    {50147, "There was a problem retrieving the files to update Zelto. Don't worry, we will try again the "
            "next time you connect to the Internet."},

    // LCD screen texts of the session states, calls and the message list.
    {50150, "<N>Your Zelto Phone is standing by to make or receive calls.<N><N>To place a call, enter the "
            "number you wish to dial and press <B>'CALL'</B>.<N>"},
    {50151, "<N><B>Zelto service is temporarily unavailable. Please try again later.<N>"},
    {50152, "<N><B>Please connect to the Internet<N><B>to make or receive phone calls,<N><B>or to check new "
            "messages.<N>"},
    {50153, "<N><B>Please click the Options button,<N><B>and enter your Internet Phone Number "
            "and<N><B>password.<N>"},
    {50154, "<N><B>Please wait while your Zelto Phone<N><B>is being activated.<N>"},
    {50155, "<N><B>Your Zelto Internet Phone Number or<N><B>Password is not valid.<N><B>Please click the "
            "Options button to correct<N><B>the information and try again.<N>"},
    {50156, "<N><B>The other party has hung up.<N><N><B>Thank you for using Zelto.<N>"},
    {50157, "<N><B>The call has ended.<N><N><B>Thank you for using Zelto.<N>"},
    {50158, "You have no messages.<N>"},
    {50159, "<N><B>Call was transferred to voicemail.<N>"},
    {50161, "<N>Incoming call from:<N><B> %s at %s.<N>"},
    {50162, "<N>Incoming call from:<N><B> %s.<N>"},
    // forty spaces in front of the count-down
    {50163, "                                        "},
    {50164, "(%d sec left)"},
    {50165, "<N><B>%s<N>Click the <B>CALL</B> button when finished dialing.<N><N>To make changes press "
            "[Backspace].<N>"},
    {50166, "<N>Please wait.<N>Your call is being connected to:<N><B> %s at %s.<N>"},
    {50167, "<N>Please wait.<N>Your call is being connected to:<N><B> %s .<N>"},
    {50168, "<N>Please wait.<N>Your incoming call from<N><B> %s at %s<N>is being connected.<N>"},
    {50169, "<N>Please wait.<N>Your incoming call from <N><B> %s <N>is being connected.<N>"},
    {50170, "<N>On the phone with:<N><B>%s at %s.<N>"},
    {50171, "<N>On the phone with:<N><B>%s.<N>"},
    {50172, "<N><B>Please dial a valid phone number <N><B>before pressing this button.<N>"},
    {50173, "<N><B>The party you are calling is either <N><B>on the line or not answering.<N><B>Please try "
            "again later.<N>"},
    {50174, "<N><B>Sorry, your call can not be connected.<N>"},
    {50176, "<N> Your Zelto<N><B> Internet Phone Number:<N><N> %s<N>"},
    {50177, "<N><N>    Welcome to Zelto!<N>"},
    // written for this build
    {50178, "<N><B>A necessary component of Zelto Phone<N><B>is missing or out of date.<N><B>Please "
            "reinstall Zelto Phone.<N>"},
    // written for this build
    {50179, "<N><B>Zelto Phone could not be started.<N><B>Please reboot your system. If the<N><B>problem "
            "remains, reinstall Zelto Phone.<N>"},

    // Options sheet texts and the status line without an account.
    // written for this build
    {50180, "Enter your Internet Phone Number, extension and password.\nIf you do not have an Internet Phone "
            "Number yet, sign up now."},
    // written for this build
    {50181, "Click \"Get a New Internet Phone Number\" to sign up with Zelto."},
    // the two lines of the account-mode text joined by a line feed
    {50182, "Here is your current account information.\nIf you need to edit your account, just click the My "
            "Zelto button."},
    {50183, "Only check this option if you cannot listen to voice mail because your PC does not support "
            "codec GSM 6.10."},
    {50184, "&Get a New Internet Phone Number"},
    {50185, "&My Zelto"},
    // written for this build
    {50186, "Zelto Phone is the property of Zelto. All rights reserved.\nUnauthorized copying or "
            "distribution of this program is prohibited."},
    {50187, "Register your Zelto Phone."},

    // Questions and message boxes of the phone window, the upgrade prompt and the options.
    {50188, "Are you sure you want to delete all of your messages?"},
    {50189, "Are you sure you want to delete the message received %s at %s from %s?"},
    {50191, "Are you sure you want to exit Zelto Phone?"},
    {50192, "A new version of the Zelto Phone is available.  Get the most from your Zelto and upgrade now!"},
    {50195, "The wave audio driver is in use.  Please try again later."},
    {50197, "Your registration information is not correct.\nDo you wish to continue?"},
    {50198, "The message that you have selected was not recorded properly and therefore cannot be played."},

    // Web addresses; the first %s is the web base URL.
    {50199, "%s/ipl/asp/help/HelpOverview.asp?DIDExtID=%s&Tok=%d"},
    {50200, "%s/ipl/asp/brevant/FwdMsgToEmail.asp?DIDExtID=%s&Tok=%d&MsgID=%s&To=%s&CC=%s&TextMsg=%s"},
    {50201, "%s/ipl/asp/MyZelto/MyZeltoMain.asp?DIDExtID=%s&Tok=%d"},
    {50202, "%s/ipl/asp/home/HomePage.asp?DIDExtID=%s&Tok=%d"},
    {50203, "%s/ipl/asp/jp/j001.asp?RefID=%s&SubRef=%s"},
    {50204, "%s/ipl/dll/ipl.dll?GetMessage&DIDExtID=%s&Tok=%d&MsgID=%s&AudioType=%d&RetrievingType=%d"},
    {50205, "%s/ipl/dll/ipl.dll?GetBootInfo&DID=%s&Ext=%s"},

    // Options sheet caption and the phone book window.
    {50206, "Zelto Phone Options"},
    {50207, "Look up by first name:"},
    {50208, "Look up by last name:"},
    {50209, "Look up by phone number:"},
    {50210, "Look up by email address:"},
    {50211, "First Name"},
    {50212, "Last Name"},
    {50213, "Phone Number"},
    {50214, "Email Address"},
    {50215, "Select the recipient(s) and click Forward."},
    {50217, "Are you sure you want to delete these %d contacts?\n"},
    {50218, "Zelto Phone Book"},
    {50219, "Are you sure you want to delete the contact named \"%s %s\"?\n"},

    // Registry keys and value names.
    {50227, "Software\\Zelto"},
    {50228, "Software\\Zelto\\IPL"},
    {50229, "PhoneBook"},
    {50230, "Primary"},
    {50231, "Gui"},
    {50232, "Server"},
    {50233, "MicLevel"},
    {50234, "RefID"},
    {50235, "SubRefID"},
    {50236, "Channel"},
    {50237, "FirstName"},
    {50238, "LastName"},
    {50239, "PhoneNum"},
    {50240, "DID"},
    {50241, "Ext"},
    {50242, "ProxyName"},
    {50243, "ProxyPort"},
    {50244, "MsgBeep"},
    {50245, "TopMost"},
    {50246, "AskZeltoID"},
    {50247, "XPos"},
    {50248, "YPos"},
    {50249, "ABook_XPos"},
    {50250, "ABook_YPos"},
    {50251, "ABook_Width"},
    {50252, "ABook_Height"},
    {50253, "ABook_FirstWidth"},
    {50254, "ABook_LastWidth"},
    {50255, "ABook_EmailWidth"},
    {50256, "ABook_PhoneWidth"},
    {50257, "CallBeep"},
    {50258, "WaveNewCall"},
    {50259, "WaveNewMsg"},
    {50260, "Hidden"},
    {50261, "AudioType"},
    {50262, "Quit"},
    {50263, "StartTime"},

    // Sound device alerts and the level display.
    {50264, "Free your computer's sound channel "},
    {50265, "<N><B>You will not be able to make any calls until you free your computer's sound channel.<N>"},
    {50266, "Volume Level"},
    {50267, "Microphone Level"},

    // Registry value written by the installer.
    {50268, "InstallDir"},

    // Texts of this build beyond the numbered table (51000 to 51099).
    {51001, "The options cannot be changed during a call. Nothing was changed; please try again when the "
            "phone is idle."},
    {51002, "A new version of Zelto Phone is available. This copy was installed by the system: the new "
            "version comes through the system's package manager."},
    {51003, "The new version of Zelto Phone could not be started. The previous version keeps running."},

    // Texts about data kept safe and failures told plainly (51100 to 51199).
    {51100,
     "The phone book could not be saved to %s (%s). Your change is kept while Zelto Phone runs, and "
     "Zelto Phone tries to save it again with your next change. Make room on the disk or fix the folder's "
     "permissions so that it is not lost when Zelto Phone ends."},
    {51101,
     "The phone book %s could not be read when Zelto Phone started, so Zelto Phone does not write over "
     "it. Your change is kept only while Zelto Phone runs. Check the file, then start Zelto Phone again."},
    {51102, "The phone book holds at most %d contacts. Nothing was added."},
    {51103, "The phone book's changes could not be saved to %s (%s). If Zelto Phone ends now, they are lost. "
            "End Zelto Phone anyway?"},

    // Recent calls (51104 to 51119).
    {51104, "1 missed call"},
    {51105, "%d missed calls"},
    {51106, "Recent Calls"},
    {51107, "No recent calls.<N>"},
    {51108, "Delete every call from the list of recent calls?"},
    {51109, "Missed call"},
    {51110, "Call back"},
    {51111, "Call<2>Time<3>Length"},
    {51112, "Add Caller to Phone Book..."},
    {51113, "Delete this call\tDel"},
    {51114, "Clear all calls...\tCtrl-Del"},

    {51120, "A voice message could not be saved: the disk that holds %s is full. Nothing is lost: the "
            "message will be fetched again as soon as there is room there."},
    {51121, "A voice message could not be saved in %s. Nothing is lost: the message will be fetched again "
            "later."},
    {51122, "A voice message could not be saved, and neither could the list of messages: the disk that "
            "holds %s is full. Make room there before you close Zelto Phone, or the message will be lost."},

    // Do not disturb: the tray's item, its kinds and the tray's tip (51130 to 51149).
    {51130, "Do not disturb"},
    {51131, "Until I turn it off"},
    {51132, "For one hour"},
    {51133, "Until 8:00 tomorrow"},
    {51134, "Turn off"},
    {51135, "Do not disturb until %s"},

    // The options' Sound page and its note (51150 to 51159).
    {51150, "Sound"},
    {51151, "System default"},
    {51152, "&Ring on:"},
    {51153, "&Speaker:"},
    {51154, "&Microphone:"},
    {51155, "Also ring on the system &default"},
    {51156, "&Echo cancellation"},
    {51157, "Sound device not found: using the system default"},

    // Outcomes of calls in the call history (51160 to 51199).
    {51160, "In progress"},
    {51161, "Interrupted"},
    {51162, "Answered"},
    {51163, "Sent to voice mail"},
    {51164, "Missed (voice mail)"},
    {51165, "Missed (caller hung up)"},
    {51166, "Missed (do not disturb)"},
    {51167, "Missed (on another call)"},
    {51168, "Busy"},
    {51169, "Declined"},
    {51170, "No answer"},
    {51171, "Cancelled"},
    {51172, "Refused by the service"},
    {51173, "Failed"},
    // Their short forms, for the list's narrow last column.
    {51174, "Missed"},
    {51175, "Voice mail"},
    {51176, "Refused"},

    // Words at the ends of the level display.
    {57378, "MUTE"},
    {57379, "MAX"},
};

constexpr bool inRange(int id)
{
    return (id >= 50000 && id <= 50268) || (id >= 51000 && id <= 51099) || (id >= 51100 && id <= 51199) ||
           id == 57378 || id == 57379;
}

constexpr bool wellFormed()
{
    for (const Entry& a : kStrings) {
        if (!inRange(a.id) || a.text == nullptr)
            return false;
        int count = 0;
        for (const Entry& b : kStrings)
            count += a.id == b.id ? 1 : 0;
        if (count != 1)
            return false;
    }
    return true;
}

// A number listed twice would silently hide one of its texts.
static_assert(wellFormed(), "string numbers must be unique and inside the table's ranges");

const QHash<int, const char*>& table()
{
    static const QHash<int, const char*> t = [] {
        QHash<int, const char*> h;
        for (const Entry& e : kStrings)
            h.insert(e.id, e.text);
        return h;
    }();
    return t;
}

} // namespace

QByteArray LoadString(int id)
{
    return QByteArray(StringText(id));
}

const char* StringText(int id)
{
    return table().value(id, "");
}

QList<int> StringTableIds()
{
    QList<int> ids;
    ids.reserve(std::size(kStrings));
    for (const Entry& e : kStrings)
        ids.append(e.id);
    return ids;
}

} // namespace zelto
