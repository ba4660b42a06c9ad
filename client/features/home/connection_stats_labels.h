#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>

namespace qor::client {

// The connected card's uptime: "В сети 01:23:45" (hours keep counting past a day).
QString uptimeLabel(std::chrono::seconds uptime);

// A byte count in binary units: "512 Б" and "12 КБ" in whole numbers, "1.2 МБ" and "3.4 ГБ"
// with one decimal. The unit steps up where rounding would reach 1024 of the smaller one.
QString byteSizeLabel(quint64 bytes);

// The connected card's traffic: "↑ 1.2 МБ  ↓ 34.5 МБ", sent first.
QString trafficLabel(quint64 sentBytes, quint64 receivedBytes);

}  // namespace qor::client
