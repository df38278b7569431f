// The failure message's text: fixed lines per reason, with the counts put in.
#include "export/failure_message.h"

#include "common/text.h"

namespace {

struct ReasonText {
    const TextUnit* reason;  // what went wrong
    const TextUnit* advice;  // what to do
};

// In the order of FrameFailureReason.
constexpr ReasonText kReasonTexts[] = {
    {u"保存先のフォルダーが見つかりません",
     u"フォルダー名を確かめるか、フォルダーを作ってから出力し直してください。"},
    {u"ディスクの空きが足りません",
     u"空きを作るか別のドライブを選び、「既存のフレームを飛ばす」をオンにして出力し直すと、残りのフレームだけが書き出されます。"},
    {u"書き込みが許可されていません（読み取り専用のフォルダーやファイル、アクセス権）",
     u"書き込めるフォルダーを選ぶか、読み取り専用を解除してから出力し直してください。"},
    {u"一時ファイルの名前にリンクが置かれていました（リンク先には書き込んでいません）",
     u"フォルダーの ~tavelin-….partial を確かめて削除してから出力し直してください。"},
    {u"ほかのプログラムがファイルを開いたままです",
     u"そのファイル（~tavelin-….partial を含む）を開いているプログラムを閉じ、「既存のフレームを飛ばす」をオンにして出力し直してください。"},
    {u"別の設定で書き出しているほかの書き出しが、同じファイルに書き込みました",
     u"同じファイル名に書き出すほかの書き出しを止めるか、設定をそろえてから出力し直してください。"},
    {u"ファイル名を作れないか、Windows が受け付けない名前です",
     u"連番の書式か、保存するファイル名を変えてください。"},
    {u"ファイル名が長すぎます（255 文字まで）",
     u"連番の書式か、保存するファイル名を短くしてください。"},
    {u"メモリーが足りません",
     u"ほかのプログラムを閉じるか、出力する画像を小さくしてから出力し直してください。"},
    {u"編集ソフトからフレームの画像が渡されませんでした",
     u"編集ソフトでそのフレームを確かめてから出力し直してください。"},
    {u"画像が大きすぎて OpenEXR ファイルに収まりません",
     u"出力する画像を小さくするか、圧縮の設定を変えてください。"},
    {u"ディスクかネットワークでエラーが起きました",
     u"ディスクや接続を確かめ、「既存のフレームを飛ばす」をオンにして出力し直してください。"},
};
static_assert(sizeof kReasonTexts / sizeof kReasonTexts[0] == kFailureReasonCount, "a text for every reason");

// The message as it is built: parts appended through CopyBounded, cut at the capacity.
struct MessageText {
    TextUnit* units;
    size_t length;
};

void Append(MessageText* text, const TextUnit* part) {
    size_t copied = 0;
    CopyBounded(text->units + text->length, kFailureMessageCapacity - text->length, part, &copied);
    text->length += copied;
}

void AppendNumber(MessageText* text, int64_t number) {
    TextUnit digits[24];
    size_t at = sizeof digits / sizeof digits[0];
    digits[--at] = 0;
    const bool negative = number < 0;
    uint64_t left = negative ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
    do {
        digits[--at] = static_cast<TextUnit>(u'0' + left % 10);
        left /= 10;
    } while (left != 0);
    if (negative) digits[--at] = u'-';
    Append(text, digits + at);
}

}  // namespace

size_t FailureMessage(const ExportReport& report, int32_t frameCount, TextUnit (&message)[kFailureMessageCapacity]) {
    message[0] = 0;
    const int64_t failed = FailedFrameCount(report.failures);
    if (failed == 0) return 0;
    MessageText text{message, 0};
    AppendNumber(&text, frameCount);
    Append(&text, u" フレームのうち ");
    AppendNumber(&text, failed);
    Append(&text, u" フレームを書き出せませんでした。");
    for (int32_t reason = 0; reason < kFailureReasonCount; ++reason) {
        const int32_t count = report.failures.count[reason];
        if (count == 0) continue;
        Append(&text, u"\r\n\r\n・");
        Append(&text, kReasonTexts[reason].reason);
        Append(&text, u"（");
        AppendNumber(&text, count);
        Append(&text, u" フレーム、最初はフレーム ");
        AppendNumber(&text, report.failures.firstFrame[reason]);
        Append(&text, u"、先頭が 0）\r\n　");
        Append(&text, kReasonTexts[reason].advice);
    }
    return text.length;
}
