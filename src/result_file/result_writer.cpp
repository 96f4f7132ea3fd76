/*
 * Formats an allocation as the title, the header and one line per couple type, and turns the
 * outcome of a write into Shift_JIS messages. ResultRows::write fills a fixed stack buffer through
 * RowOutput, which hands it to the descriptor whenever the next piece might not fit. The two entry
 * points wrap the allocation in a ResultRows and leave creating and replacing the file to the
 * general writer. Messages go the other way: format_write_message joins the failed step and its
 * reason in a caller's buffer, leaving out whole pieces that do not fit.
 */
#include "result_file/result_writer.hpp"

#include <cerrno>
#include <cstring>

namespace coupletax {

namespace {

// The rows go through a buffer on the stack straight to the descriptor.
class RowOutput {
public:
    // The descriptor is only borrowed: there is no destructor, so nothing is closed here and bytes
    // still buffered are lost unless flush is called at the end.
    explicit RowOutput(int fd) : fd_(fd) {}

    // The text must be no longer than CAPACITY, since a flush can free no more than that.
    bool put(const char* text) {
        const std::size_t length = std::strlen(text);
        // Since used_ never exceeds CAPACITY, the subtraction cannot wrap. With used_ at 8190, a
        // text of 3 bytes is more than the 2 left, so the buffer is written out and the text
        // starts again at offset 0.
        if (length > CAPACITY - used_ && !flush()) return false;
        std::memcpy(buffer_ + used_, text, length);
        used_ += length;
        return true;
    }

    bool put_row(double consumption, double husband_income, double wife_income) {
        // The row is formatted in place, so room for the longest permitted row is reserved before
        // its real length is known.
        if (RESULT_ROW_CAPACITY > CAPACITY - used_ && !flush()) return false;
        const std::size_t length =
            format_result_row(std::span<char>(buffer_ + used_, RESULT_ROW_CAPACITY), consumption,
                              husband_income, wife_income);
        // A length of 0 means the row could not be formatted. No write failed, so an error number
        // is set here; without it write would report 0, which means success.
        if (length == 0) {
            error_ = ERANGE;
            return false;
        }
        used_ += length;
        return true;
    }

    // The buffer is emptied even when the write fails, so after a false result the caller must
    // stop: going on would leave a gap in the file and let a later flush overwrite the error.
    bool flush() {
        error_ = write_all(fd_, std::string_view(buffer_, used_));
        used_ = 0;
        return error_ == 0;
    }

    int error() const { return error_; }

private:
    static constexpr std::size_t CAPACITY = 8192;

    int fd_;
    char buffer_[CAPACITY];
    std::size_t used_ = 0;
    int error_ = 0;
};

// Copies `text` into `buffer` at `used` if it fits whole, so that a
// multi-byte character is never cut.
void append_whole(std::span<char> buffer, std::size_t& used, const char* text) {
    const std::size_t length = std::strlen(text);
    // The >= keeps a byte for the terminator: in a buffer of 512 with 500 used, 11 bytes fit and
    // 12 do not. A piece that is left out changes nothing, and the text so far stays terminated.
    if (used + length >= buffer.size()) return;
    std::memcpy(buffer.data() + used, text, length);
    used += length;
    buffer[used] = '\0';
}

// The system's description, as printable ASCII only (one line, and the same
// in Shift_JIS), at most 200 characters.
void append_system_text(std::span<char> buffer, std::size_t& used, int error) {
    const char* text = std::strerror(error);
    // Expects used to be below the buffer's size on entry. Stopping at used + 1 leaves room for
    // the terminator after the loop.
    for (std::size_t k = 0; text[k] != '\0' && k < 200 && used + 1 < buffer.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        buffer[used++] = c >= 0x20 && c < 0x7f ? text[k] : '?';
    }
    buffer[used] = '\0';
}

// 結果ファイル「夫婦の最適所得税.txt」は完成しましたが、ディスクへの保存を確認できません。
// (the result file is complete, but that it was saved to disk cannot be
// confirmed)
constexpr const char* NOT_CONFIRMED_MESSAGE =
    "\x8c\x8b\x89\xca\x83\x74\x83\x40\x83\x43\x83\x8b\x81\x75\x95\x76\x95\x77\x82\xcc\x8d\xc5"
    "\x93\x4b\x8f\x8a\x93\xbe\x90\xc5\x2e\x74\x78\x74\x81\x76\x82\xcd\x8a\xae\x90\xac\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd\x82\xaa\x81\x41\x83\x66\x83\x42\x83\x58\x83\x4e\x82\xd6\x82\xcc"
    "\x95\xdb\x91\xb6\x82\xf0\x8a\x6d\x94\x46\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42";

constexpr const char* OPENING_PARENTHESIS = "\x81\x69";  // （
constexpr const char* CLOSING_PARENTHESIS = "\x81\x6a";  // ）

}  // namespace

// The cast holds because this private function is handed to FileContent only by the constructor of
// ResultRows. Returns 0 only after the last flush has succeeded; each failing path through
// RowOutput leaves a nonzero error to return.
int ResultRows::write(const FileContent& self, int fd) {
    const Allocation& a = static_cast<const ResultRows&>(self).allocation_;
    RowOutput out(fd);
    bool ok = out.put(RESULT_TITLE) && out.put(RESULT_LINE_END) && out.put(RESULT_HEADER) &&
              out.put(RESULT_LINE_END);
    // Classes are counted from 1 in the allocation's arrays. Testing ok in both loops stops at the
    // first failure, so the error returned is the one that caused it.
    for (int i = 1; ok && i <= CLASS_COUNT; ++i) {
        for (int j = 1; ok && j <= CLASS_COUNT; ++j) {
            ok = out.put_row(a.consumption[i][j], a.husband_income[i][j], a.wife_income[i][j]);
        }
    }
    // What is left in the buffer, often less than a full one, reaches the descriptor only here.
    ok = ok && out.flush();
    return ok ? 0 : out.error();
}

WriteResult write_result_file(const Allocation& allocation, const NativeChar* target,
                              TemporaryFile temporary) {
    // ResultRows holds a reference to the allocation, not a copy. The temporary lives until the
    // call returns, which covers the writing.
    return write_file(ResultRows(allocation), target, temporary);
}

WriteResult finish_result_file(int fd, const NativeChar* temporary_path,
                               const Allocation& allocation, const NativeChar* target) {
    return finish_file(fd, temporary_path, ResultRows(allocation), target);
}

// Returns string literals, so the caller neither frees nor copies them. Each sentence carries its
// own full stop, which lets format_write_message append a reason without a separator.
const char* write_error_message(WriteError error) {
    // Each names the result file "夫婦の最適所得税.txt" in Shift_JIS.
    switch (error) {
        case WriteError::none:
            return "";
        case WriteError::cannot_create:  // 結果ファイル「…」を作成できません。
            return "\x8c\x8b\x89\xca\x83\x74\x83\x40\x83\x43\x83\x8b\x81\x75\x95\x76\x95\x77"
                   "\x82\xcc\x8d\xc5\x93\x4b\x8f\x8a\x93\xbe\x90\xc5\x2e\x74\x78\x74\x81\x76"
                   "\x82\xf0\x8d\xec\x90\xac\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42";
        case WriteError::cannot_write:  // 結果ファイル「…」に書き込めません。
            return "\x8c\x8b\x89\xca\x83\x74\x83\x40\x83\x43\x83\x8b\x81\x75\x95\x76\x95\x77"
                   "\x82\xcc\x8d\xc5\x93\x4b\x8f\x8a\x93\xbe\x90\xc5\x2e\x74\x78\x74\x81\x76"
                   "\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1\x81\x42";
        case WriteError::cannot_keep_permissions:  // 結果ファイル「…」のアクセス権を保てません。
            return "\x8c\x8b\x89\xca\x83\x74\x83\x40\x83\x43\x83\x8b\x81\x75\x95\x76\x95\x77"
                   "\x82\xcc\x8d\xc5\x93\x4b\x8f\x8a\x93\xbe\x90\xc5\x2e\x74\x78\x74\x81\x76"
                   "\x82\xcc\x83\x41\x83\x4e\x83\x5a\x83\x58\x8c\xa0\x82\xf0\x95\xdb\x82\xc4"
                   "\x82\xdc\x82\xb9\x82\xf1\x81\x42";
        case WriteError::cannot_close:  // 結果ファイル「…」を保存できません。
            return "\x8c\x8b\x89\xca\x83\x74\x83\x40\x83\x43\x83\x8b\x81\x75\x95\x76\x95\x77"
                   "\x82\xcc\x8d\xc5\x93\x4b\x8f\x8a\x93\xbe\x90\xc5\x2e\x74\x78\x74\x81\x76"
                   "\x82\xf0\x95\xdb\x91\xb6\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x81\x42";
        case WriteError::cannot_replace:  // 結果ファイル「…」を置き換えられません。
            return "\x8c\x8b\x89\xca\x83\x74\x83\x40\x83\x43\x83\x8b\x81\x75\x95\x76\x95\x77"
                   "\x82\xcc\x8d\xc5\x93\x4b\x8f\x8a\x93\xbe\x90\xc5\x2e\x74\x78\x74\x81\x76"
                   "\x82\xf0\x92\x75\x82\xab\x8a\xb7\x82\xa6\x82\xe7\x82\xea\x82\xdc\x82\xb9"
                   "\x82\xf1\x81\x42";
    }
    // Reached only by a value that is none of the enumerators. With no default case, a compiler
    // can warn when a new one lacks its sentence.
    return "";
}

const char* write_reason_message(WriteReason reason) {
    switch (reason) {
        case WriteReason::none:
        // A reason of other has no fixed sentence; format_write_message handles it before calling
        // here, with the system's text for the error number.
        case WriteReason::other:
            return "";
        case WriteReason::no_space:  // ディスクの空き容量が足りません。
            return "\x83\x66\x83\x42\x83\x58\x83\x4e\x82\xcc\x8b\xf3\x82\xab\x97\x65\x97\xca"
                   "\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42";
        case WriteReason::permission_denied:  // アクセス権がありません。
            return "\x83\x41\x83\x4e\x83\x5a\x83\x58\x8c\xa0\x82\xaa\x82\xa0\x82\xe8\x82\xdc"
                   "\x82\xb9\x82\xf1\x81\x42";
        case WriteReason::read_only_file_system:  // 読み取り専用のファイルシステムです。
            return "\x93\xc7\x82\xdd\x8e\xe6\x82\xe8\x90\xea\x97\x70\x82\xcc\x83\x74\x83\x40"
                   "\x83\x43\x83\x8b\x83\x56\x83\x58\x83\x65\x83\x80\x82\xc5\x82\xb7\x81\x42";
        case WriteReason::too_many_open_files:  // 開いているファイルが多すぎます。
            return "\x8a\x4a\x82\xa2\x82\xc4\x82\xa2\x82\xe9\x83\x74\x83\x40\x83\x43\x83\x8b"
                   "\x82\xaa\x91\xbd\x82\xb7\x82\xac\x82\xdc\x82\xb7\x81\x42";
        case WriteReason::out_of_memory:  // メモリが足りません。
            return "\x83\x81\x83\x82\x83\x8a\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9\x82\xf1"
                   "\x81\x42";
        case WriteReason::directory_in_the_way:  // 同じ名前のフォルダーがあります。
            return "\x93\xaf\x82\xb6\x96\xbc\x91\x4f\x82\xcc\x83\x74\x83\x48\x83\x8b\x83\x5f"
                   "\x81\x5b\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81\x42";
        case WriteReason::special_file:  // 同じ名前の特殊ファイルがあります。
            return "\x93\xaf\x82\xb6\x96\xbc\x91\x4f\x82\xcc\x93\xc1\x8e\xea\x83\x74\x83\x40"
                   "\x83\x43\x83\x8b\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb7\x81\x42";
        case WriteReason::working_directory_gone:  // 作業フォルダーが削除されています。
            return "\x8d\xec\x8b\xc6\x83\x74\x83\x48\x83\x8b\x83\x5f\x81\x5b\x82\xaa\x8d\xed"
                   "\x8f\x9c\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x42";
    }
    return "";
}

const char* format_write_message(const WriteResult& result, std::span<char> buffer) {
    // An empty buffer cannot hold even a terminator, so a literal is returned in place of a
    // pointer into it.
    if (buffer.empty()) return "";
    std::size_t used = 0;
    buffer[0] = '\0';
    // A failed step comes before the sync warning. With no error and the directory synced, the
    // result is the empty string, whatever the reason says.
    if (result.error != WriteError::none) {
        append_whole(buffer, used, write_error_message(result.error));
    } else if (!result.directory_synced) {
        append_whole(buffer, used, NOT_CONFIRMED_MESSAGE);
    } else {
        return buffer.data();
    }
    // The longest case is the 88-byte warning, two parentheses of 2 bytes and 200 bytes of system
    // text: 292, or 293 with the terminator, well within WRITE_MESSAGE_CAPACITY.
    if (result.reason == WriteReason::other) {
        append_whole(buffer, used, OPENING_PARENTHESIS);
        append_system_text(buffer, used, result.system_error);
        append_whole(buffer, used, CLOSING_PARENTHESIS);
    } else {
        append_whole(buffer, used, write_reason_message(result.reason));
    }
    return buffer.data();
}

}  // namespace coupletax
