/*
 * Reads and writes text values of the per-user QSettings store, opening it afresh on each call;
 * reads return a status code, and writes are synced to storage before returning.
 */
#include "os/settings_store.h"

#include <QSettings>
#include <QString>
#include <QStringList>

namespace os {

int read_setting_string(const std::string& group, const std::string& key, std::size_t buffer_bytes,
                        std::string& out) {
    QSettings store(QStringLiteral("Korventa"), QStringLiteral("Pelmora"));
    const QString qgroup = QString::fromStdString(group);
    // A group absent from the store reports kSettingGroupMissing rather than an unreadable value.
    if (!store.childGroups().contains(qgroup))
        return kSettingGroupMissing;
    store.beginGroup(qgroup);
    const QVariant value = store.value(QString::fromStdString(key));
    if (!value.isValid())
        return kSettingValueUnreadable;
    const std::string text = value.toString().toStdString();
    // With buffer_bytes 16, a 15-byte value fits and a 16-byte one is refused.
    if (text.size() + 1 > buffer_bytes)
        return kSettingValueUnreadable;
    out = text;
    return kSettingRead;
}

void write_setting_string(const std::string& group, const std::string& key,
                          const std::string& value) {
    QSettings store(QStringLiteral("Korventa"), QStringLiteral("Pelmora"));
    store.beginGroup(QString::fromStdString(group));
    store.setValue(QString::fromStdString(key), QString::fromStdString(value));
    store.endGroup();
    store.sync();
}

}  // namespace os
