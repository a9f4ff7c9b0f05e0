#pragma once

// The vocabulary of the service protocol: command formats, event names,
// keys and result words of the notification server, the keys of the web
// server's replies, and the HTTP client's fixed texts. Texts are the
// system's own and are kept byte for byte; names and keys compare exactly.
namespace zelto {

// Index of a command in the command table; the controller keeps the index
// of the last command sent to match the next reply against it.
enum PendingCommand : int {
    PendingLogin = 0,
    PendingLogout = 1,
    PendingNtfy = 2,
    PendingGetInfo = 3,
    PendingGetNewMsgList = 4,
    PendingMakeCall = 5,
    PendingEndCall = 6,
    PendingRm = 7,
    PendingPing = 8,
};
constexpr int kCommandCount = 9;

// Command formats (strings 50032-50040), indexed by PendingCommand.
constexpr const char kCmdLogin[] = "CMD=LOGIN;DID=%s;EXT=%s;PWD=%s;VER=%s;";
constexpr const char kCmdLogout[] = "CMD=LOGOUT;DIDEXTID=%s;";
constexpr const char kCmdNtfy[] = "CMD=NTFY;EVENTNAME=%s;RID=%s;";
constexpr const char kCmdGetInfo[] = "CMD=GETINFO;DIDEXTID=%s;";
constexpr const char kCmdGetNewMsgList[] = "CMD=GETNEWMSGLIST;DIDEXTID=%s;";
constexpr const char kCmdMakeCall[] = "CMD=MAKECALL;DIDEXTID=%s;FON=%s;";
constexpr const char kCmdEndCall[] = "CMD=ENDCALL;DIDEXTID=%s;CALLHD=%s;CONFHD=%s;";
constexpr const char kCmdRm[] = "CMD=RM;DIDEXT=%s;PWD=%s;";
constexpr const char kCmdPing[] = "CMD=PING;DIDEXTID=%s;";

constexpr const char* const kCommandFormats[kCommandCount] = {
    kCmdLogin,    kCmdLogout,  kCmdNtfy, kCmdGetInfo, kCmdGetNewMsgList,
    kCmdMakeCall, kCmdEndCall, kCmdRm,   kCmdPing,
};
// String number of the first command format; a command's number is this
// plus its index.
constexpr int kCommandStringBase = 50032;

// The longest dialled number MAKECALL carries.
constexpr int kMaxDialledNumber = 39;

// Event names (strings 50041-50054).
constexpr const char kEventNewMessage[] = "NEWMESSAGE";
constexpr const char kEventUpdProp[] = "UPDPROP";
constexpr const char kEventException[] = "EXCEPTION";
constexpr const char kEventIncoming[] = "INCOMING";
constexpr const char kEventCallEst[] = "CALLEST";
constexpr const char kEventHangup[] = "HANGUP";
constexpr const char kEventShutdown[] = "SHUTDOWN";
constexpr const char kEventDisconnect[] = "DISCONNECT";
constexpr const char kEventHeartbeat[] = "HB";
constexpr const char kEventAccept[] = "ACCEPT";
constexpr const char kEventIgnore[] = "IGNORE";
constexpr const char kEventFwdVm[] = "FWDVM";
constexpr const char kEventAlive[] = "ALIVE";
constexpr const char kEventRestart[] = "RESTART";

// Keys of the notification server's texts (strings 50055-50082).
constexpr const char kKeyEvent[] = "EVENT=";
constexpr const char kKeyCmd[] = "CMD=";
constexpr const char kKeyDidExtId[] = "DIDEXTID=";
constexpr const char kKeyFirstName[] = "FIRSTNAME=";
constexpr const char kKeyLastName[] = "LASTNAME=";
constexpr const char kKeySknHeartbeat[] = "SKNHEARTBEAT=";
constexpr const char kKeySknConnectPause[] = "SKNCONNECTPAUSE=";
constexpr const char kKeyNewVersionUrl[] = "NEWVERSIONURL=";
constexpr const char kKeyUserResponseTimeout[] = "USERRESPONSETIMEOUT=";
constexpr const char kKeyMsgId[] = "MSGID=";
constexpr const char kKeyFrm[] = "FRM=";
constexpr const char kKeySrcIp[] = "SRCIP=";
constexpr const char kKeyCallerId[] = "CALLERID=";
constexpr const char kKeyCallHd[] = "CALLHD=";
constexpr const char kKeyConfHd[] = "CONFHD=";
constexpr const char kKeyDnis[] = "DNIS=";
constexpr const char kKeyReason[] = "REASON=";
constexpr const char kKeyReasonStr[] = "REASONSTR=";
constexpr const char kKeyReasonUrl[] = "REASONURL=";
constexpr const char kKeyGkIp[] = "GKIP=";
constexpr const char kKeyAddresses[] = "ADDRESSES=";
constexpr const char kKeyOptText[] = "OPTTEXT=";
constexpr const char kKeyCCopy[] = "CCOPY=";
constexpr const char kKeyUrlMsgId[] = "MsgID=";
constexpr const char kKeyPwd[] = "PWD=";
constexpr const char kKeyNewDid[] = "NEWDID=";
constexpr const char kKeyNewExt[] = "NEWEXT=";

// Result words, the value of "REASON=" (strings 50083-50088).
constexpr const char kReasonAlreadyConnected[] = "ALREADYCONNECTED";
constexpr const char kReasonInvalidLogin[] = "INVALIDLOGIN";
constexpr const char kReasonExpired[] = "EXPIRED";
constexpr const char kReasonFailed[] = "FAILED";
constexpr const char kReasonOther[] = "OTHER";
constexpr const char kReasonInvalidFon[] = "INVALIDFON";

// Separators of the three kinds of key/value text.
constexpr char kServerTextSeparator = ';';
constexpr char kWebReplySeparator = '\t';
constexpr char kUrlSeparator = '&';

// Keys of the web server's replies, separated by a tab.
constexpr const char kWebKeySknAddr[] = "SKNAddr=";           // 50030
constexpr const char kWebKeySknPort[] = "SKNPort=";           // 50031
constexpr const char kWebKeyLength[] = "Length=";             // 50026
constexpr const char kWebKeyDate[] = "Date=";                 // 50020
constexpr const char kWebKeyTime[] = "Time=";                 // 50021
constexpr const char kWebKeyMessage[] = "Message=";           // 50022
constexpr const char kWebKeyCallerId[] = "CallerID=";         // 50023
constexpr const char kWebKeyCallerIdName[] = "CallerIdName="; // 50024
constexpr const char kWebKeyRead[] = "Read=";                 // 50025
constexpr const char kWebKeyId[] = "ID=";                     // 50027

// The HTTP request method (string 50028, "Get" in the table) as it goes on
// the wire: methods are case-sensitive and servers answer 400 to "Get".
constexpr const char kHttpMethodGet[] = "GET";

// The HTTP client's trace file and trace texts.
constexpr const char kHttpTraceFile[] = "http.trk";
constexpr const char kTrIp[] = "IP = ";
constexpr const char kTrGetHostByNameError[] = "GetHostByName error: %d \n";
constexpr const char kTrCreatingSocket[] = "Creating socket\n";
constexpr const char kTrCreatingSocketFailed[] = "Creating socket failed\n";
constexpr const char kTrSocketNotConnected[] = "Socket not connected\n";
constexpr const char kTrSendingRequest[] = "Sending request:";
constexpr const char kTrSendingRequestFailed[] = "Sending request failed\n";
constexpr const char kTrStartingReading[] = "Starting reading\n";
constexpr const char kTrWaitOnRead[] = "Wait on Read:";
constexpr const char kTrWaitStatus[] = "Status=%d Error=%d";
constexpr const char kTrReading1[] = "Reading 1 step:";
constexpr const char kTrReading1Block[] = "l=%d buf=%s";
constexpr const char kTrMidLength[] = "Mid = %s, Length = %d\n";
constexpr const char kTrEndReading1[] = "End reading 1 step. \n";
constexpr const char kTrStartReading2[] = "Start Reading 2 step.\n";
constexpr const char kTrReading2[] = "Reading 2 step: len=%d \n";
constexpr const char kTrEndReading2[] = "End Reading 2\n";
constexpr const char kTrExit[] = "Exit BV::HttpClient\n";

} // namespace zelto
