#pragma once

#include <cstdint>
#include <string>

// One row of the POS phone-order table as read back.
struct TELEFON_SIPARIS {
    std::int32_t Id = 0;
    std::int64_t transid = 0;
    std::int32_t sipid = 0;
    std::int32_t crkod = 0;
    std::string baslik;
    std::int32_t shrcode = 0;
    std::int32_t smtcode = 0;
    std::string binadi;
    std::int32_t binano = 0;
    std::int32_t kat = 0;
    std::string kapi;  // the whole delivery address
    std::string zil;
    std::string adrdet;  // directions
    std::int64_t tel = 0;
    std::int32_t odemtip = 0;
    std::string odemnot;  // the platform's payment type code
    std::string time;
    std::int64_t velnar_gurme_id = 0;

    void RESET() { *this = TELEFON_SIPARIS{}; }
};
