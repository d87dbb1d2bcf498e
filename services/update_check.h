// The rules of "版本更新" that need no network: where Upgrade.txt is asked for, what it says,
// whether it names a newer version, and the progress text of the download.
//
// Upgrade.txt is GBK text in lines ended by CR LF. Three keys count, searched without regard to
// (ASCII) case from the start of the text; everything else is ignored:
//   软件名称    only its presence: the primary's text is used when it has it, else the mirror's
//   版本：      the new version: the text after the key up to the next CR LF
//   下载地址：  the address of the download: likewise
// A value key at the very first character of the text, or without a CR LF after it, gives an
// empty value (a real file opens with its 软件名称 line). The presence key counts anywhere.
//
// Pure functions; no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qw::services {

// The two addresses of Upgrade.txt under the base addresses of the settings (a trailing '/'
// of a base is dropped). The primary's path has its doubled slash on purpose: the site serves
// it so.
std::string primaryUpgradeAddress(std::string_view base);
std::string mirrorUpgradeAddress(std::string_view base);

// True when the fetched bytes (GBK) name the product, so the mirror need not be asked.
bool namesProduct(std::string_view gbkText);

enum class UpgradeVerdict : std::uint8_t {
    Unreadable,  // version shorter than 2 characters or address shorter than 9: "检查版本失败! "
    UpToDate,    // the program's version is not lower
    Newer,       // offer the download
};

struct UpgradeNotice {
    UpgradeVerdict verdict = UpgradeVerdict::Unreadable;
    std::string version;  // UTF-8, as the file gives it
    std::string address;
};

// Reads Upgrade.txt (GBK) against the program's version text ("3.2").
UpgradeNotice readUpgradeNotice(std::string_view gbkText, std::string_view programVersion);

// The leading number of a text as the version comparison reads it: optional spaces and sign,
// digits, a point and digits; 0 when there is none ("3.21" 3.21, "4 beta" 4, "v4" 0).
double leadingNumber(std::string_view text);

// Only http and https are fetched: an address that names a local file or another scheme is not
// an address of the download.
bool isDownloadAddress(std::string_view address);

// The hint panel's text while the download runs: "正在下载,请稍后 12.3%" (one decimal, no
// trailing zeros) of the expected total; without a total (total <= 0) the bytes received so far
// ("正在下载,请稍后 1.5MB"), since there is nothing to divide by.
std::string downloadProgressText(std::int64_t total, std::int64_t received);

}  // namespace qw::services
