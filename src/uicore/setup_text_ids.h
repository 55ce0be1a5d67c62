// The language texts of the setup window and its pages: tab names, labels,
// buttons, questions and hover hints. Numbers below 300 and the hints 300 to
// 317 and 350 to 435 are the window's long-standing texts; 2001 and above are
// this program's own additions (the connection test, TLS modes, labels the
// profile and list pages need, the warnings). kSetupTextIds lists every
// number, so a test finds a missing text in any language.
#pragma once

#include <array>
#include <cstdint>

namespace qg::uicore::text {

// Tab rows: upper 1, 2, 3; lower (the four lists) 6, 9, 7, 8.
inline constexpr std::uint32_t kTabBoxes = 1;
// Tab texts go by number, not by position: the lower row reads 6, 9, 7, 8 from left to right. A
// tab's text therefore cannot be computed as a base plus its index.
inline constexpr std::uint32_t kTabProfiles = 2;
inline constexpr std::uint32_t kTabLists = 3;
inline constexpr std::uint32_t kTabAddresses = 6;
inline constexpr std::uint32_t kTabExpressions = 9;
inline constexpr std::uint32_t kTabZones = 7;
inline constexpr std::uint32_t kTabDomains = 8;

// Box page: list columns, frames, labels, choices, buttons, questions.
inline constexpr std::uint32_t kColumnFolder = 4;
// The list column texts 4, 5 and 11 to 14 are not consecutive, so each column names its own text.
inline constexpr std::uint32_t kColumnAddress = 5;
inline constexpr std::uint32_t kColumnState = 11;
inline constexpr std::uint32_t kColumnMessages = 12;
inline constexpr std::uint32_t kColumnInterval = 13;
inline constexpr std::uint32_t kColumnProfile = 14;
inline constexpr std::uint32_t kFrameIncoming = 15;
inline constexpr std::uint32_t kLabelServer = 16;
inline constexpr std::uint32_t kLabelPort = 17;
inline constexpr std::uint32_t kLabelUser = 18;
inline constexpr std::uint32_t kLabelPassword = 19;
inline constexpr std::uint32_t kFrameOutgoing = 20;
inline constexpr std::uint32_t kLabelInterval = 21;
inline constexpr std::uint32_t kFrameAnalysis = 22;
// Texts 23, 24 and 25 follow one another, matching the values 1, 2 and 3 in order.
inline constexpr std::uint32_t kAnalysisHeaders = 23;  // box field 9 = 1, 2, 3
inline constexpr std::uint32_t kAnalysisWhenNeeded = 24;
inline constexpr std::uint32_t kAnalysisAlways = 25;
// The state texts are scattered (26 ready, 28 invalid, 34 disabled), so a state's text cannot be
// found by offset.
inline constexpr std::uint32_t kStateReady = 26;
inline constexpr std::uint32_t kMinutes = 27;
inline constexpr std::uint32_t kStateInvalid = 28;
inline constexpr std::uint32_t kBoxEnabled = 29;
// Save and cancel are 30 and 31, inside the box block, though other pages may use them too.
inline constexpr std::uint32_t kSave = 30;
inline constexpr std::uint32_t kCancel = 31;
inline constexpr std::uint32_t kNewBox = 32;
inline constexpr std::uint32_t kDeleteBox = 33;
inline constexpr std::uint32_t kStateDisabled = 34;
inline constexpr std::uint32_t kCheckAtStart = 35;
inline constexpr std::uint32_t kNewBoxPlaceholder = 36;  // "%s  %s" with the folder
inline constexpr std::uint32_t kBoxChangedQuestion = 37;
inline constexpr std::uint32_t kBoxHoldsMail = 38;
inline constexpr std::uint32_t kDeleteBoxQuestion = 39;
// 202 lies outside the box block 1 to 39, so kSetupTextRanges gives it a range of its own.
inline constexpr std::uint32_t kOnlyOnRequest = 202;

// Profile page.
inline constexpr std::uint32_t kFirstRuleType = 40;  // rule type k is text 40 + k
// Rule types 0 to 15 take texts 40 to 55, which is the range {40, 55}. Text 56, which would be
// type 16, the first blocklist type, is not in the ranges; blocklist types show this prefix before
// the zone name instead.
inline constexpr std::uint32_t kBlocklistPrefix = 57;
// Modes 0 to 3 are 58 + mode; they share the range {57, 61} with the prefix.
inline constexpr std::uint32_t kFirstRuleMode = 58;  // modes 0 to 3: 58 to 61
// The ranges {68, 68}, {70, 73} and {75, 77} leave out 69 and 74, so the test never asks for those
// numbers.
inline constexpr std::uint32_t kProfileCreated = 68;
inline constexpr std::uint32_t kResetQuestion = 70;
inline constexpr std::uint32_t kDeleteProfileQuestion = 71;
inline constexpr std::uint32_t kNewProfileName = 72;
inline constexpr std::uint32_t kCopyName = 73;
inline constexpr std::uint32_t kNotSpam = 75;
inline constexpr std::uint32_t kUndetermined = 76;
inline constexpr std::uint32_t kSpam = 77;
// The three options, 81 to 83, are consecutive and form one range.
inline constexpr std::uint32_t kOptionRequest = 81;
inline constexpr std::uint32_t kOptionMarkSubject = 82;
inline constexpr std::uint32_t kOptionVerdictHeader = 83;
inline constexpr std::uint32_t kDefaultTemplate = 91;

// List pages: save questions and delete questions.
inline constexpr std::uint32_t kAddressesChanged = 113;
inline constexpr std::uint32_t kDeleteAddress = 114;
inline constexpr std::uint32_t kDeleteExpression = 115;
inline constexpr std::uint32_t kDeleteEntry = 116;
inline constexpr std::uint32_t kExpressionsChanged = 117;
inline constexpr std::uint32_t kZonesChanged = 118;
inline constexpr std::uint32_t kDomainsChanged = 121;
// 177 and 195 are each one-number ranges.
inline constexpr std::uint32_t kAll = 177;
inline constexpr std::uint32_t kHelp = 195;

// Hints: the box page 300 to 317, the profile and list pages 350 to 435.
inline constexpr std::uint32_t kBoxHintFirst = 300;
inline constexpr std::uint32_t kBoxHintLast = 317;
inline constexpr std::uint32_t kEditorHintFirst = 350;
inline constexpr std::uint32_t kEditorHintLast = 435;

// This program's additions.
inline constexpr std::uint32_t kColumnLastCheck = 2001;
inline constexpr std::uint32_t kTestConnection = 2002;
inline constexpr std::uint32_t kTestRunning = 2003;
inline constexpr std::uint32_t kTestOk = 2004;
inline constexpr std::uint32_t kTestFailed = 2005;  // "%s": the reason
inline constexpr std::uint32_t kLabelTls = 2006;
// The mode names are one "~"-separated string, so their order (none, STARTTLS, implicit) gives the
// indexes 0, 1, 2.
inline constexpr std::uint32_t kTlsModes = 2007;  // "none~STARTTLS~implicit"
inline constexpr std::uint32_t kHintTls = 2008;
inline constexpr std::uint32_t kHintTestConnection = 2009;
inline constexpr std::uint32_t kNotWindows1251 = 2010;
// The "%s" is filled with a string that says why no box is valid.
inline constexpr std::uint32_t kNoValidBoxExit = 2011;   // "%s": why no box is valid
inline constexpr std::uint32_t kNoValidBoxLeave = 2012;  // question before leaving
inline constexpr std::uint32_t kProfileUsedBy = 2013;    // followed by the boxes
inline constexpr std::uint32_t kCheckOk = 2014;
inline constexpr std::uint32_t kCheckFailed = 2015;
inline constexpr std::uint32_t kNeverChecked = 2016;
inline constexpr std::uint32_t kLabelAddress = 2017;
inline constexpr std::uint32_t kLabelMoreAddresses = 2018;
inline constexpr std::uint32_t kLabelProfile = 2019;
inline constexpr std::uint32_t kNewProfile = 2020;
inline constexpr std::uint32_t kCopyProfile = 2021;
inline constexpr std::uint32_t kDeleteProfile = 2022;
inline constexpr std::uint32_t kResetProfile = 2023;
inline constexpr std::uint32_t kUndo = 2024;
inline constexpr std::uint32_t kRuleEditing = 2025;
inline constexpr std::uint32_t kAddRule = 2026;
inline constexpr std::uint32_t kRemoveRule = 2027;
inline constexpr std::uint32_t kLabelName = 2028;
inline constexpr std::uint32_t kLabelRules = 2029;
inline constexpr std::uint32_t kLabelMode = 2030;
inline constexpr std::uint32_t kLabelWeight = 2031;
inline constexpr std::uint32_t kLabelSizeLimit = 2032;
inline constexpr std::uint32_t kLabelLowBound = 2033;
inline constexpr std::uint32_t kLabelHighBound = 2034;
inline constexpr std::uint32_t kOptionSound = 2035;
inline constexpr std::uint32_t kOptionNotice = 2036;
inline constexpr std::uint32_t kOptionQuarantine = 2037;
inline constexpr std::uint32_t kChooseFile = 2038;
inline constexpr std::uint32_t kFrameDefault = 2039;
inline constexpr std::uint32_t kLabelTemplate = 2040;
inline constexpr std::uint32_t kFrameDialUp = 2041;
inline constexpr std::uint32_t kLabelConnection = 2042;
inline constexpr std::uint32_t kLabelPhone = 2043;
inline constexpr std::uint32_t kDialWhenOffline = 2044;
inline constexpr std::uint32_t kHangUpAfter = 2045;
inline constexpr std::uint32_t kFrameMarkers = 2046;
inline constexpr std::uint32_t kLabelMarker = 2047;
inline constexpr std::uint32_t kLabelPosition = 2048;
inline constexpr std::uint32_t kLabelHeaderValue = 2049;
inline constexpr std::uint32_t kLabelHoldDays = 2050;
inline constexpr std::uint32_t kLabelWithheldDays = 2051;
inline constexpr std::uint32_t kLabelDeliveredDays = 2052;
inline constexpr std::uint32_t kWhite = 2053;
inline constexpr std::uint32_t kBlack = 2054;
inline constexpr std::uint32_t kShowWhite = 2055;
inline constexpr std::uint32_t kShowBlack = 2056;
inline constexpr std::uint32_t kColumnColour = 2057;
inline constexpr std::uint32_t kColumnName = 2058;
inline constexpr std::uint32_t kColumnText = 2059;
inline constexpr std::uint32_t kColumnField = 2060;
inline constexpr std::uint32_t kColumnCode = 2061;
inline constexpr std::uint32_t kColumnDomain = 2062;
inline constexpr std::uint32_t kImport = 2063;
// "%d" takes the integer line number where the import stopped.
inline constexpr std::uint32_t kImportStopped = 2064;  // "%d": the line
inline constexpr std::uint32_t kImportAdded = 2065;    // "%d": how many
inline constexpr std::uint32_t kAddEntry = 2066;
inline constexpr std::uint32_t kRemoveEntry = 2067;
inline constexpr std::uint32_t kProfileChanged = 2068;
// The "%s" is the path of the file that could not be saved.
inline constexpr std::uint32_t kCannotSave = 2069;  // "%s": the file
inline constexpr std::uint32_t kBoxExists = 2070;
inline constexpr std::uint32_t kHintSmtpTls = 2071;
inline constexpr std::uint32_t kHintSmtpUser = 2072;
inline constexpr std::uint32_t kHintSmtpPassword = 2073;

// Each pair is an inclusive {first, last}. Together they cover every number declared above, plus
// the rule-type names 41 to 55 and the modes 59 to 61, which are reached only by offset. Other
// numbers inside a range, such as 10, are expected too.
inline constexpr std::array<std::uint32_t, 2> kSetupTextRanges[] = {
    {1, 39},    {40, 55},   {57, 61},   {68, 68},     {70, 73},   {75, 77},
    {81, 83},   {91, 91},   {113, 118}, {121, 121},   {177, 177}, {195, 195},
    {202, 202}, {300, 317}, {350, 435}, {2001, 2073},
};

}  // namespace qg::uicore::text
