/*
 * Builds the one-line job summaries in English or either Chinese script from the language, the job
 * kind and the file counts. The English branch is tested first, and any other language value falls
 * through to the Chinese helpers, which pick traditional or simplified characters.
 */
#include "resulttext.h"

#include "apptypes.h"

namespace {

// Any work type other than WORK_STITCH gets the extraction wording.
bool isStitch(int workType) { return workType == WORK_STITCH; }

// The result lines know three languages: 0 English, 2 traditional Chinese,
// and every other value simplified Chinese.
bool isEnglish(int language) { return language == LAN_ENGLISH; }
bool isTraditional(int language) { return language == LAN_TRADITIONAL_CHINESE; }

QString num(unsigned n) { return QString::number(n); }

QString chineseHead(int language, int workType) {
    if (isTraditional(language))
        return isStitch(workType) ? QStringLiteral("成功拼接圖片") : QStringLiteral("成功獲取原圖");
    return isStitch(workType) ? QStringLiteral("成功拼接图片") : QStringLiteral("成功获取原图");
}

QString sheetWord(int language) { return isTraditional(language) ? QStringLiteral("張") : QStringLiteral("张"); }

}  // namespace

QString successResultLine(int language, int workType, unsigned okCount) {
    if (isEnglish(language)) {
        const QString head =
            isStitch(workType) ? QStringLiteral("pictures stitched  (") : QStringLiteral("pictures extracted (");
        // The plural depends only on okCount > 1, so 0 and 1 both read "piece". The extra space
        // after "stitched" makes both heads 20 characters. With okCount 3: "pictures stitched  (3
        // pieces)".
        return head + num(okCount) + (okCount > 1 ? QStringLiteral(" pieces)") : QStringLiteral(" piece)"));
    }
    // Example: simplified Chinese, a stitch job and okCount 5 give 成功拼接图片(共5张).
    return chineseHead(language, workType) + QStringLiteral("(共") + num(okCount) + sheetWord(language) +
           QStringLiteral(")");
}

QString failureResultLine(int language, int workType, unsigned okCount, unsigned failCount) {
    if (isEnglish(language)) {
        // Each count picks its own singular or plural. okCount 1 with failCount 2 gives "1 picture
        // is … with 2 pieces failure".
        return num(okCount) + (okCount > 1 ? QStringLiteral(" pictures are ") : QStringLiteral(" picture is ")) +
               (isStitch(workType) ? QStringLiteral("stitched sucessfully with ")
                                   : QStringLiteral("extracted sucessfully with ")) +
               num(failCount) + (failCount > 1 ? QStringLiteral(" pieces ") : QStringLiteral(" piece ")) +
               QStringLiteral("failure");
    }
    // The comma is full-width, so it joins the Chinese text with no space.
    const QString failed = isTraditional(language) ? QStringLiteral("，失敗") : QStringLiteral("，失败");
    // Example: traditional Chinese, an extraction, 4 succeeded and 1 failed give 成功獲取原圖4張，失敗1張.
    return chineseHead(language, workType) + num(okCount) + sheetWord(language) + failed + num(failCount) +
           sheetWord(language);
}
