#include "app/engine.h"

#include "os/install_settings.h"
#include "os/process_list.h"

void HTTP_ENGINE::init() {
    init(os::InstallSettings::load());
}

void HTTP_ENGINE::init(const os::InstallSettings& settings) {
    sqlObj.init(settings);
    timeObj.Reset();
    VcRESTAURANTS.clear();
    dialogRest.Reset();
    VcPelmora_STOK.clear();
    FILE_CLASS::set_base_folder(settings.TRACE_BASE);
    fileObj = FILE_CLASS();
    conObj.Reset();
    platform.API_HOST = settings.API_HOST;
    platform.API_PORT = static_cast<std::uint16_t>(settings.API_PORT);
    platform.API_CA_FILE = settings.API_CA_FILE;
    platform.AES_KEY = settings.AES_KEY;
    busyFlag = false;
    parkedOrders.clear();
    std::lock_guard lock(boardMutex);
    storeHealth.clear();
    parkedOrderCount = 0;
}

unsigned HTTP_ENGINE::CheckProcess(const std::string& PROC) const {
    return os::count_processes_named(PROC);
}
