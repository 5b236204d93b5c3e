// The image file on Windows: wide-character paths (a folder or file name in Japanese), only files
// on a disk (no pipe or device in the image's place), identified by volume and file index.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "core/image.h"
#include "core/ports.h"
#include "core/win32_text.h"

namespace verup {
namespace {

// Closed when it goes out of scope.
class FileHandle {
 public:
  FileHandle(const std::string& path, DWORD share)
      : handle_(::CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)),
        error_(handle_ == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  DWORD Error() const { return error_; }

 private:
  HANDLE handle_;
  DWORD error_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool StampOf(HANDLE file, ImageFileStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  stamp.size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  stamp.mtime_ns = static_cast<int64_t>(
      ((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime) *
      100);
  return true;
}

bool IsDiskFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ReadFully(HANDLE file, char* data, DWORD count) {
  DWORD done = 0;
  while (done < count) {
    DWORD n = 0;
    if (!::ReadFile(file, data + done, count - done, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

bool ImageFileExists(const std::string& path) {
  return ::GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

ImageHeader ReadImageHeader(const std::string& path) {
  // Backup semantics would open a folder; without them a folder is refused as not a file.
  const FileHandle file(path, kShareAll);
  if (!file.Valid()) {
    throw EInOutError("ファイルを開けません: " + path + " (" + Win32ErrorText(file.Error()) + ")");
  }
  ImageFileStamp stamp;
  if (!IsDiskFile(file.Get()) || !StampOf(file.Get(), stamp)) {
    throw EInOutError("ファイルを読み込めません: " + path + " (通常のファイルではありません)");
  }
  if (stamp.size > std::numeric_limits<int32_t>::max()) {
    throw EInOutError("ファイルが大きすぎます: " + path);
  }
  char header[kImageHeaderSize];
  if (!ReadFully(file.Get(), header, kImageHeaderSize)) {
    throw EInOutError("ファイルの終わりを越えて読み込もうとしました: " + path);
  }
  ImageHeader h = DeriveImageHeader(std::string_view(header, kImageHeaderSize),
                                    static_cast<int32_t>(stamp.size));
  h.stamp = stamp;
  return h;
}

bool OpenImageBody(const std::string& path, const ImageFileStamp& stamp, std::ifstream& file) {
  if (file.is_open()) file.close();
  file.clear();
  // Shared as the header's reading shared it: another program that has the file open (a
  // download, a folder kept in sync, a virus scanner) must not make the transfer fail after the
  // erase. The file is looked at before and after the stream opens it, so that a file changed,
  // renamed or replaced in between is not taken for the one whose header was read.
  const auto same_file = [&path, &stamp] {
    const FileHandle now_file(path, kShareAll);
    ImageFileStamp now;
    return now_file.Valid() && IsDiskFile(now_file.Get()) && StampOf(now_file.Get(), now) &&
           now == stamp;
  };
  if (!same_file()) return false;
  file.open(std::filesystem::path(Utf8ToWide(path)), std::ios::binary);
  if (file.is_open() && same_file() && file.seekg(kImageHeaderSize)) return true;
  file.close();
  file.clear();
  return false;
}

}  // namespace verup
