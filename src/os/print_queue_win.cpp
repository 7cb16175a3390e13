/*
 * Answers the same three questions through the Windows spooler and GDI. Queue names are turned
 * from UTF-8 into wide strings for the W functions; the resolution comes from a device context
 * made with the driver's defaults, and the printer status from PRINTER_INFO_2.
 */
#include "os/print_queue.h"

#include <windows.h>
#include <winspool.h>

#include <vector>

#include "os/private_files.h"
#include "os/text_codec.h"

namespace os {
namespace {

// wchar_t is 16 bits on Windows, so each UTF-16 unit copies across as it is.
std::wstring wide(const std::string& utf8) {
    const std::u16string w = utf8_to_utf16(utf8);
    return std::wstring(w.begin(), w.end());
}

}  // namespace

int declared_resolution(const std::string& queue) {
    // The resolution of the driver's default settings (a 203 dpi thermal
    // printer says 203).
    const std::wstring name = wide(queue);
    HDC dc = ::CreateDCW(L"WINSPOOL", name.c_str(), nullptr, nullptr);
    if (!dc)
        return 0;
    // LOGPIXELSX is the horizontal dots per inch; a value of 0 or below is reported as 0, meaning
    // none declared.
    const int dpi = ::GetDeviceCaps(dc, LOGPIXELSX);
    ::DeleteDC(dc);
    return dpi > 0 ? dpi : 0;
}

std::string job_refusal() {
    // The spooler took the job once Qt's end of document succeeded.
    return {};
}

bool queue_takes_jobs(const std::string& queue, std::string& problem) {
    std::wstring name = wide(queue);
    HANDLE printer = nullptr;
    // OpenPrinterW takes a non-const name pointer, hence the non-const string and data().
    if (!::OpenPrinterW(name.data(), &printer, nullptr)) {
        problem = "printer \"" + queue + "\" is unknown to Windows: " +
                  error_text(static_cast<int>(::GetLastError()));
        return false;
    }
    DWORD needed = 0;
    ::GetPrinterW(printer, 2, nullptr, 0, &needed);
    // The first GetPrinterW call above only reports the size needed. If the second call fails, why
    // stays empty and the printer counts as taking jobs.
    std::vector<unsigned char> buffer(needed);
    std::string why;
    if (needed > 0 && ::GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
        const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
        if (info->Status & PRINTER_STATUS_PAUSED)
            why = "is paused";
        // Paused and offline or in error combine, e.g. "is paused and is offline or in error".
        if (info->Status & (PRINTER_STATUS_ERROR | PRINTER_STATUS_OFFLINE | PRINTER_STATUS_NOT_AVAILABLE))
            why += std::string(why.empty() ? "" : " and ") + "is offline or in error";
    }
    ::ClosePrinter(printer);
    if (why.empty())
        return true;
    problem = "printer \"" + queue + "\" " + why;
    return false;
}

}  // namespace os
