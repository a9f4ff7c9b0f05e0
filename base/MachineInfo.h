#pragma once

#include <QByteArray>

namespace zelto {

// What the trace header tells about the machine, read from Linux sources
// (uname, /proc/cpuinfo, /proc/meminfo). Values Linux has no counterpart
// for are 0; byte counts saturate at the 32-bit maximum.
struct MachineInfo {
    QByteArray computerName;
    int processorType = 0;  // x86 family * 100 + 86 (586, 686, ...), else 0
    int processorLevel = 0; // the CPU family
    int processorCount = 0;
    int osMajor = 0;
    int osMinor = 0;
    int osBuild = 0; // the kernel's patch level
    int platformId = 0;
    QByteArray servicePack; // the kernel's release text
    int memoryLoad = 0;     // percent of physical memory in use
    int totalPhys = 0;
    int availPhys = 0;
    int totalVirtual = 0; // physical plus swap
    int availVirtual = 0;
    int keyboardType = 0;

    static MachineInfo Read();
};

} // namespace zelto
