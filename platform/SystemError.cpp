/*
 * Turns an errno value into the reason a message gives: the file errors listed here get a fixed
 * Japanese sentence, and any other value takes strerror's text, whose language follows the
 * process's locale.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace zeprin::internal {

std::string systemReason(int error) {
    switch (error) {
        case ENOENT: return "ファイルまたはフォルダーが見つかりません";
        case EACCES:
        case EPERM: return "アクセスが拒否されました";
        case EISDIR: return "フォルダーです";
        case ENOTDIR: return "パスの途中がフォルダーではありません";
        case ENOSPC: return "ディスクの空き容量が足りません";
        case EDQUOT: return "ディスクの割り当て容量を超えました";
        case EFBIG: return "ファイルが大きすぎます";
        case EROFS: return "読み取り専用のファイルシステムです";
        case ENAMETOOLONG: return "ファイル名が長すぎます";
        case ELOOP: return "リンクの参照が多すぎます";
        case EMFILE:
        case ENFILE: return "開いているファイルが多すぎます";
        case EIO: return "入出力エラーが発生しました";
        case EBUSY: return "ファイルが使用中です";
        case ENOMEM: return "メモリが足りません";
        case EEXIST: return "ファイルがすでにあります";
        case EXDEV: return "別のデバイスへは移せません";
        // Returning a std::string copies the text at once; strerror may overwrite its buffer on a
        // later call.
        default: return std::strerror(error);
    }
}

}  // namespace zeprin::internal
