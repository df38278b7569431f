// The module's words, Japanese as shown and English as the English guide gives them.
#include "messages/user_texts.h"

// Entries are listed in UserTextId order, with each failure reason's text and advice placed at
// kTextReasonFirst or kTextAdviceFirst plus the reason, so both blocks follow FrameFailureReason's
// order. Every format doubles a literal percent: "%%d" shows as "%d" and "%%%%" as "%%". In each
// entry, the Japanese and the English hold the same conversions in the same order. The English
// advice quotes the skip option's name in Japanese, as the module shows it.
constexpr UserText kUserTexts[kUserTextCount] = {
    {kTextFramesFailed, "message.frames_failed",
     u"%d フレームのうち %d フレームを書き出せませんでした。",
     u"Of %d frames, %d could not be written."},
    {kTextCountAndFirstFile, "message.count_and_first_file",
     u"（%d フレーム、最初は %s）",
     u"(%d frames, the first is %s)"},
    {kTextCountOnly, "message.count_only",
     u"（%d フレーム）",
     u"(%d frames)"},
    {kTextFolderOfFailure, "message.folder",
     u"フォルダー: %s",
     u"Folder: %s"},

    {static_cast<UserTextId>(kTextReasonFirst + kFailureFolderMissing), "reason.folder_missing",
     u"保存先のフォルダーが見つかりません",
     u"The folder to save in was not found"},
    {static_cast<UserTextId>(kTextReasonFirst + kFailureDiskFull), "reason.disk_full",
     u"ディスクの空きが足りません",
     u"The disk is full"},
    {static_cast<UserTextId>(kTextReasonFirst + kFailureAccessDenied), "reason.access_denied",
     u"書き込みが許可されていません（読み取り専用のフォルダーやファイル、アクセス権）",
     u"Writing is not permitted (a read-only folder or file, or permissions)"},
    {static_cast<UserTextId>(kTextReasonFirst + kFailureLinkRefused), "reason.link_refused",
     u"一時ファイルの名前にリンクが置かれていました（リンク先には書き込んでいません）",
     u"A link stood under the frame's temporary name (nothing was written through it)"},
    {static_cast<UserTextId>(kTextReasonFirst + kFailureHeldByOtherProgram), "reason.held_by_other_program",
     u"ほかのプログラムがファイルを開いたままです",
     u"Another program holds the file open"},
    {static_cast<UserTextId>(kTextReasonFirst + kFailureOtherExportSettings), "reason.other_export_settings",
     u"別の設定のほかの書き出しが、同じファイルに書き込みました",
     u"Another export with other settings wrote the same files"},
    {static_cast<UserTextId>(kTextReasonFirst + kFailureNameRefused), "reason.name_refused",
     u"ファイル名を作れないか、Windows が受け付けない名前です",
     u"The file name cannot be made, or Windows refuses it"},
    {static_cast<UserTextId>(kTextReasonFirst + kFailureNameTooLong), "reason.name_too_long",
     u"ファイル名が長すぎます（番号と拡張子を含めて %d 文字まで）",
     u"The file name is too long (at most %d characters, number and extension included)"},
    {static_cast<UserTextId>(kTextReasonFirst + kFailureOutOfMemory), "reason.out_of_memory",
     u"メモリーが足りません",
     u"Memory ran short"},
    {static_cast<UserTextId>(kTextReasonFirst + kFailureNoFrameFromHost), "reason.no_frame_from_host",
     u"編集ソフトからフレームの画像が渡されませんでした",
     u"The editor handed over no picture for the frame"},
    {static_cast<UserTextId>(kTextReasonFirst + kFailureTooLarge), "reason.too_large",
     u"画像が大きすぎて OpenEXR ファイルに収まりません",
     u"The picture is too large for an OpenEXR file"},
    {static_cast<UserTextId>(kTextReasonFirst + kFailureDeviceError), "reason.device_error",
     u"ディスクかネットワークでエラーが起きました",
     u"The disk or the network reported an error"},

    {static_cast<UserTextId>(kTextAdviceFirst + kFailureFolderMissing), "advice.folder_missing",
     u"フォルダー名を確かめるか、フォルダーを作ってから出力し直してください。",
     u"Check the folder's name, or create the folder, and export again."},
    // Skipping keeps only the frames already in the folder exported to: on another drive every
    // frame is written again.
    {static_cast<UserTextId>(kTextAdviceFirst + kFailureDiskFull), "advice.disk_full",
     u"空きを作ってから「既存のフレームを飛ばす」をオンにして同じ保存先に出力し直すと、残りのフレームだけが書き出されます"
     u"（別のドライブに出力するときは、すべてのフレームを書き出し直します）。",
     u"Free some space, then export again to the same place with \"既存のフレームを飛ばす\" on: only the remaining "
     u"frames are written (exporting to another drive writes every frame again)."},
    {static_cast<UserTextId>(kTextAdviceFirst + kFailureAccessDenied), "advice.access_denied",
     u"書き込めるフォルダーを選ぶか、読み取り専用を解除してから出力し直してください。",
     u"Choose a folder you can write to, or remove the read-only attribute, and export again."},
    {static_cast<UserTextId>(kTextAdviceFirst + kFailureLinkRefused), "advice.link_refused",
     u"フォルダーの ~tavelin-….partial を確かめて削除してから出力し直してください。",
     u"Check and delete the ~tavelin-….partial files in the folder, then export again."},
    {static_cast<UserTextId>(kTextAdviceFirst + kFailureHeldByOtherProgram), "advice.held_by_other_program",
     u"そのファイル（~tavelin-….partial を含む）を開いているプログラムを閉じ、「既存のフレームを飛ばす」をオンにして出力し直してください。",
     u"Close the program that has the file (or its ~tavelin-….partial file) open, then export again with "
     u"\"既存のフレームを飛ばす\" on."},
    {static_cast<UserTextId>(kTextAdviceFirst + kFailureOtherExportSettings), "advice.other_export_settings",
     u"同じファイル名に書き出すほかの書き出しを止めるか、設定をそろえてから出力し直してください。",
     u"Stop the other export into the same file names, or give both the same settings, and export again."},
    {static_cast<UserTextId>(kTextAdviceFirst + kFailureNameRefused), "advice.name_refused",
     u"連番の書式か、保存するファイル名を変えてください。",
     u"Change the number format or the file name."},
    {static_cast<UserTextId>(kTextAdviceFirst + kFailureNameTooLong), "advice.name_too_long",
     u"連番の書式か、保存するファイル名を短くしてください。",
     u"Shorten the number format or the file name."},
    {static_cast<UserTextId>(kTextAdviceFirst + kFailureOutOfMemory), "advice.out_of_memory",
     u"ほかのプログラムを閉じるか、出力する画像を小さくしてから出力し直してください。",
     u"Close other programs, or export a smaller picture."},
    {static_cast<UserTextId>(kTextAdviceFirst + kFailureNoFrameFromHost), "advice.no_frame_from_host",
     u"編集ソフトでそのフレームを確かめてから出力し直してください。",
     u"Check that frame in the editor and export again."},
    {static_cast<UserTextId>(kTextAdviceFirst + kFailureTooLarge), "advice.too_large",
     u"出力する画像を小さくするか、圧縮の設定を変えてください。",
     u"Export a smaller picture, or change the compression."},
    {static_cast<UserTextId>(kTextAdviceFirst + kFailureDeviceError), "advice.device_error",
     u"ディスクや接続を確かめ、「既存のフレームを飛ばす」をオンにして出力し直してください。",
     u"Check the disk or the connection, then export again with \"既存のフレームを飛ばす\" on."},

    {kTextRefusedFormatTitle, "refusal.format.title",
     u"この連番書式は使えません",
     u"This number format cannot be used"},
    {kTextRefusedFormat, "refusal.format",
     u"フレーム番号の変換は %%d %%i %%u %%o %%x %%X のどれか一つまでです（フラグ・幅・精度は付けられます）。"
     u"%% の文字そのものは %%%% と書きます。",
     u"Use at most one number conversion: %%d, %%i, %%u, %%o, %%x or %%X (with flags, width and precision if "
     u"you like). Write %%%% for a percent sign itself."},
    {kTextRefusedNumberTextLengthTitle, "refusal.number_text_length.title",
     u"この連番書式は長すぎます",
     u"This number format is too long"},
    {kTextRefusedNumberTextLength, "refusal.number_text_length",
     u"開始番号を当てはめた連番の文字列が長すぎます。ファイル名は番号と拡張子を含めて %d 文字、連番の文字列は全体で %d "
     u"文字までです。幅・精度・文字を減らしてください。",
     u"The text it makes of the first number is too long. A file name takes at most %d characters, number and "
     u"extension included, and the number's text at most %d. Use less width, precision or text."},
    {kTextRefusedFormatNameTitle, "refusal.format_name.title",
     u"この連番書式はファイル名に使えません",
     u"This number format cannot be used in file names"},
    {kTextRefusedFormatName, "refusal.format_name",
     u"連番の文字列に : < > \" | ? * や制御文字は使えません。「.」「..」だけの名前や、空白・ピリオドで終わる名前も Windows "
     u"では別のファイルやフォルダーを指します。",
     u"The number's text may not hold : < > \" | ? * or control characters. A name that is only \".\" or \"..\", "
     u"or that ends in a space or a dot, also means another file or folder to Windows."},
    {kTextRefusedFirstNumberTitle, "refusal.first_number.title",
     u"開始番号は %d から %d までです",
     u"The first number is from %d to %d"},
    {kTextRefusedFirstNumber, "refusal.first_number",
     u"最初のフレームのファイルに付ける番号を、%d から %d までの整数で入力してください。",
     u"Type the number of the first frame's file, a whole number from %d to %d."},
    {kTextRefusedCompressionTitle, "refusal.compression.title",
     u"この圧縮は選べません",
     u"This compression cannot be chosen"},
    {kTextRefusedCompression, "refusal.compression",
     u"一覧から選んでください。",
     u"Choose one from the list."},
    {kTextRefusedDwaLevelTitle, "refusal.dwa_level.title",
     u"DWAレベルは %d から %d までです",
     u"The DWA level is from %d to %d"},
    {kTextRefusedDwaLevel, "refusal.dwa_level",
     u"%d から %d までの整数を入力してください（標準は %d）。大きいほどファイルは小さく、画質は下がります。",
     u"Type a whole number from %d to %d (the default is %d). Higher levels give smaller files and lower quality."},
};

namespace {

// ShownText, ReasonTextId and AdviceTextId index this table directly by id, so an entry in the
// wrong place would show another entry's words. This check runs while compiling and compares each
// position with the id stored there.
constexpr bool TextsAreInIdOrder() {
    for (int32_t i = 0; i < kUserTextCount; ++i) {
        // Any entry out of order fails here. If the disk_full and access_denied advice entries
        // were swapped, position kTextAdviceFirst + kFailureDiskFull would hold the id
        // kTextAdviceFirst + kFailureAccessDenied. A table with fewer initialisers than
        // kUserTextCount also fails, because its trailing entries are zero-filled with id 0 at a
        // non-zero position.
        if (kUserTexts[i].id != i) return false;
    }
    return true;
}
// A failed check stops the build, so the table can't reach ShownText out of order.
static_assert(TextsAreInIdOrder(), "a text's position is its id");

}  // namespace
