/*
 * Holds the options sheet's texts as UTF-8 constant C strings in OptionText, with no code: page
 * titles, field labels and notes, the download and migration messages, and the observer-location
 * dialog's labels. Several messages carry printf-style %s and %d fields that the caller must fill
 * in the order they appear, and the message-box texts end their lines with "\r\n".
 */
#pragma once
// Texts of the options sheet, its data migration and the observer-location
// dialog. UTF-8.

namespace OptionText {

inline constexpr const char* kSheetCaption = "環境設定";
// One title per page, in the same order as the page sections below: basic, planetary, MPC and data
// locations.
inline constexpr const char* kPageTitles[4] = {"基本", "惑星暦", "MPCのデータ", "データの場所"};
inline constexpr const char* kBrowse = "参照";
inline constexpr const char* kDefault = "初期値";

// Basic page.
inline constexpr const char* kDataDirLabel = "データの既定保存先：(INI・操作ログなどの置き場所。惑星暦は別)";
inline constexpr const char* kDataDirNote = "※変更したらTessaruneを起動しなおしてください";
inline constexpr const char* kObsFolderLabel = "観測データの標準フォルダー：";
inline constexpr const char* kSignatureLabel = "計算者名：";
inline constexpr const char* kSignatureNote = "軌道要素の計算者名の位置に表示される名前（最大20文字）";
inline constexpr const char* kNonGravGroup = "非重力効果";
inline constexpr const char* kCo2Label = "CO2の尺度距離 r0：";
// The leading "AU" padded with spaces stands as the field's unit, and the note names 10.8 as the
// standard value.
inline constexpr const char* kCo2Note = "AU     (標準 10.8。この距離より外でCO2の昇華が急に弱まる)";
inline constexpr const char* kDtLabel = "非対称則の時刻ずれ DT：";
inline constexpr const char* kDtNote = "日     (0で対称。正なら活動の山が近日点より後ろへずれる)";
// Split across two constants, so each is shown as its own line; the second tells the user to press
// reset after changing r0.
inline constexpr const char* kNonGravNote1 =
    "水氷(2.808AU)とCO・N2は固定です。r0を変えると係数A1A2の意味する大きさも変わるので、";
inline constexpr const char* kNonGravNote2 = "変更したら非重力効果の[リセット]を押してから解き直してください。";
inline constexpr const char* kDataDirChanged = "データの既定保存先の変更は、次回Tessarune起動時から有効になります。";

// Planetary page.
inline constexpr const char* kEphGroup = "惑星暦データ (DE406 / DE441)";
inline constexpr const char* kEphFileLabel = "惑星暦ファイル：";
inline constexpr const char* kEphFileTitle = "DE406のファイルを指定してください";
inline constexpr const char* kFtpServerLabel = "DE406の取得元 FTPサーバー：";
inline constexpr const char* kFtpPathLabel = "DE406の取得元 FTPパス：";
inline constexpr const char* kDe441UrlLabel = "DE441の取得元URL：";
// The "&1" accelerator and "&2" through "&4" on the other download buttons keep each button's
// shortcut distinct.
inline constexpr const char* kEphDownload = "受信(&1)...";
inline constexpr const char* kEphDownloadNote = "受信画面が開きます。DE441を置くとDE406より優先して使われます";
inline constexpr const char* kMpephRebuild = "摂動用小惑星暦を作り直す(開発用)...";
inline constexpr const char* kEphReadFailed =
    "指定されたファイルからDE406/DE441暦データを読み込めませんでした。パスを確認してください。";

// MPC page.
inline constexpr const char* kStationsGroup = "観測所コード (Stations.txt)";
inline constexpr const char* kStationsTitle = "観測所ファイルを指定してください";
inline constexpr const char* kUrlLabel = "取得元URL：";
inline constexpr const char* kStationsDownload = "受信(&2)";
inline constexpr const char* kMpcorbGroup = "小惑星の軌道要素 (MPCORB.DAT)";
inline constexpr const char* kMpcorbTitle = "MPCORB.DAT の保存先を指定してください";
inline constexpr const char* kMpcorbDownload = "受信(&3)";
inline constexpr const char* kMpcorbNote = "300MBを超えます。天体同定で使います";
inline constexpr const char* kCometGroup = "彗星の軌道要素 (AllCometEls.txt)";
inline constexpr const char* kCometDownload = "受信(&4)";
inline constexpr const char* kCometNote = "保存先はデータの既定保存先です。彗星の名前の表示に使います";
inline constexpr const char* kAbort = "中止(&T)";
inline constexpr const char* kDownloadCaption = "受信";
// Fields in order: %s the source URL, then %s the save path; the text promises that the old file
// is replaced only after the download completes.
inline constexpr const char* kMpcorbQuestion =
    "小惑星の軌道要素を受信します。\r\n\r\n  取得元: %s\r\n  保存先: %s\r\n\r\n"
    "300MBを超えるファイルです。回線によっては数分から数十分かかります。\r\n"
    "※既存のファイルは、受信が最後まで終わってから置き換えます。\r\n\r\n実行しますか?";
inline constexpr const char* kMpcorbDone = "MPCORB.DAT の受信が終わりました。";
inline constexpr const char* kCometReceiving = "AllCometEls.txt を受信中…";
inline constexpr const char* kCometDone = "AllCometEls.txt の受信が終わりました。";
inline constexpr const char* kStopped = "中止しました。";
inline constexpr const char* kCometFailed =
    "AllCometEls.txt を受信できませんでした。\r\n取得元URLと回線の状態を確認してください。";

// Data-locations page.
inline constexpr const char* kInUseGroup = "いま使っている場所";
// Five labels, one per path shown on the data-locations page, in the order listed.
inline constexpr const char* kInUseLabels[5] = {"設定ファイル：", "データの保存先：", "惑星暦の保存先：", "観測データ：",
                                                "観測所コード："};
inline constexpr const char* kEphDirLabel = "惑星暦の保存先を変える：";
inline constexpr const char* kEphDirChanged = "惑星暦の保存先の変更は、次回Tessarune起動時から有効になります。";
inline constexpr const char* kMigrateGroup = "Documents へ移行";
// The folders named are this system's: the target in the user's documents
// folder, and the planetary file's standard folder in the local data.
inline constexpr const char* kMigrateLines[3] = {
    "この版から、観測データや設定の既定の置き場所を\n    %s にしました。",
    "惑星暦(数GB)は、書類フォルダーを同期するソフトに送られないよう\n    %s に置きます。",
    "下のボタンで、いまの場所からファイルを複製できます。元のファイルは消しません。",
};
inline constexpr const char* kMigrateButton = "移行する(&M)...";
// %s is the migration target folder.
inline constexpr const char* kMigrateTarget = "移行先: %s";
// %s is the folder already in use when it is the target.
inline constexpr const char* kMigrateAlready = "すでに %s を使っています。";
inline constexpr const char* kMigrateCaption = "Documents へ移行";
// Fields in order: %s source, %s target, then %d the number of observation files to be copied.
inline constexpr const char* kMigrateQuestion =
    "次の場所へファイルを複製します。\r\n\r\n移行元: %s\r\n移行先: %s\r\n\r\n"
    "・設定ファイル(Tessarune.INI)・観測所コード・彗星の軌道要素を複製します。\r\n"
    "・観測データ(%d件)も複製します。\r\n"
    "・惑星暦とMPCORB.DATは大きいので複製せず、いまの場所を使い続けます\r\n"
    "　(移行先の設定にいまの絶対パスを書き込みます)。\r\n"
    "・移行元のファイルは消しません。確かめてからご自分で消してください。\r\n\r\n実行しますか？";
// Fields in order: %d files copied, then %s target; this variant reports the source settings file
// renamed to Tessarune.INI.bak, while kMigrateReportInPlace covers the case where nothing was
// renamed.
inline constexpr const char* kMigrateReport =
    "%d個のファイルを複製しました。\r\n\r\n移行先: %s\r\n\r\n"
    "Tessaruneを起動しなおすと、新しい場所を使い始めます。\r\n"
    "移行元のファイルはそのまま残してあります。動作を確かめてから消してください。\r\n"
    "(移行元の設定ファイルだけは Tessarune.INI.bak という名前に変えました)";
// The settings file in use already was the target's: nothing renamed.
inline constexpr const char* kMigrateReportInPlace =
    "%d個のファイルを複製しました。\r\n\r\n移行先: %s\r\n\r\n"
    "Tessaruneを起動しなおすと、新しい場所を使い始めます。\r\n"
    "移行元のファイルはそのまま残してあります。動作を確かめてから消してください。\r\n"
    "(設定ファイルはすでに移行先にあったので、そのまま書き換えました)";
// Fields in order: %s the settings file copied from, then %s the one copied to.
inline constexpr const char* kMigrateCopyFailed =
    "設定ファイルを複製できませんでした。\r\n\r\n複製元: %s\r\n複製先: %s\r\n\r\n"
    "移行を中止しました。いまの設定ファイルはそのまま使い続けます。";
// %s takes the list of files left behind, one kMigrateNotCopiedLine per file, possibly closed by
// kMigrateNotCopiedMore.
inline constexpr const char* kMigrateNotCopied =
    "次のファイルを複製できませんでした。\r\n\r\n%s\r\n"
    "移行を中止しました。いまの設定ファイルとデータの保存先をそのまま使い続けます。\r\n"
    "元のファイルはすべて元の場所に残してあります。";
// One line of that list: the path and why it stayed behind.
inline constexpr const char* kMigrateNotCopiedLine = "%s (%s)\r\n";
// Each entry fills the second %s of kMigrateNotCopiedLine, as the reason that file stayed behind.
inline constexpr const char* kMigrateFaults[3] = {
    "読めませんでした",                      // the source
    "複製先のフォルダーを作れませんでした",  // the target folder
    "複製先に書き込めませんでした",          // the copy
};
// %d counts the files left off the list.
inline constexpr const char* kMigrateNotCopiedMore = "ほか%d個\r\n";
// Appended to a stop's message when copies were made and taken back.
inline constexpr const char* kMigrateCopiesRemoved = "\r\n(移行先に複製したファイルとフォルダーは消しました)";
// Fields in order: %s the old name, then %s the new one, with an arrow between them.
inline constexpr const char* kMigrateRenameFailed =
    "移行元の設定ファイルの名前を変えられませんでした。\r\n\r\n%s\r\n→ %s\r\n\r\n"
    "移行を中止しました。いまの設定ファイルはそのまま使い続けます。";
// %s is the path of the target settings file that could not be written.
inline constexpr const char* kMigrateWriteFailed =
    "移行先の設定ファイルに書き込めませんでした。\r\n\r\n%s\r\n\r\n"
    "移行を中止しました。いまの設定ファイルはそのまま使い続けます。";

// Observer-location dialog.
inline constexpr const char* kLocationCaption = "観測地の設定";
// Tells the user that clicking the map sets the location, the wheel zooms and a right-button drag
// moves the map.
inline constexpr const char* kLocationHint =
    "地図上をクリックすると観測地を設定できます(ホイールで拡大縮小・右ドラッグで移動)。";
inline constexpr const char* kLatLabel = "緯度(北+)";
inline constexpr const char* kLonLabel = "経度(東+)";
inline constexpr const char* kTzLabel = "時差(時)";
// States that the location only serves the visibility chart's sunset and altitude display.
inline constexpr const char* kLocationNote = "この設定は観測好期チャートの日没と仰角の表示のためのものです。";
inline constexpr const char* kCancel = "キャンセル";

} // namespace OptionText
