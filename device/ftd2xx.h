#pragma once
// The ten D2XX-style calls through which USBQx7710 drives the instrument's FT232R bridge.
//
// Windows builds made with QX_VENDOR_D2XX take the vendor's own header and library instead;
// on Linux our layer (ftd2xx_posix.cpp) offers the same calls on top of the kernel's
// USB-serial driver, so no extra driver and no root rights are needed. The transport uses
// only what both sides have in common: the ten calls, FT_OK and the flags below.

#ifdef QX_VENDOR_D2XX

// The vendor's header needs the Windows types declared first. It is included by its full
// path because this file carries the same name and sits earlier on the include path.
#ifndef NOMINMAX
#define NOMINMAX // keep std::min and std::max usable
#endif
#include <windows.h>
#ifndef QX_VENDOR_D2XX_HEADER
#error "QX_VENDOR_D2XX needs QX_VENDOR_D2XX_HEADER, the full path of the vendor's header"
#endif
#include QX_VENDOR_D2XX_HEADER

#else

#include <cstdint>

typedef std::uint32_t DWORD;
typedef DWORD *LPDWORD;
typedef std::uint32_t ULONG;
typedef unsigned char UCHAR;
typedef void *PVOID;
typedef void *LPVOID;

// An open bridge. Handles are never reused, so a stale one is refused, not misused.
typedef void *FT_HANDLE;
typedef ULONG FT_STATUS;

// Results. Only FT_OK is shared with the vendor's library; the others are ours.
enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,    // null, closed or unknown handle
    FT_DEVICE_NOT_FOUND = 2,  // no bridge with that description
    FT_DEVICE_NOT_OPENED = 3, // found, but its node could not be opened (rights, busy, not a tty)
    FT_IO_ERROR = 4,          // the line failed: unplugged, other end gone, write time-out
    FT_INVALID_PARAMETER = 5, // a flag, rate or line setting this layer does not offer
};

// FT_ListDevices
constexpr DWORD FT_LIST_NUMBER_ONLY = 0x80000000;
// FT_OpenEx
constexpr DWORD FT_OPEN_BY_DESCRIPTION = 2;
// FT_SetDataCharacteristics
constexpr UCHAR FT_BITS_8 = 8;
constexpr UCHAR FT_STOP_BITS_1 = 0;
constexpr UCHAR FT_PARITY_NONE = 0;
// FT_Purge
constexpr ULONG FT_PURGE_RX = 1;
constexpr ULONG FT_PURGE_TX = 2;

// With FT_LIST_NUMBER_ONLY (the only listing offered) stores in *(DWORD *)pArg1 the number of
// USB serial ports present, whatever their description; pArg2 is not used.
FT_STATUS FT_ListDevices(PVOID pArg1, PVOID pArg2, DWORD Flags);
// With FT_OPEN_BY_DESCRIPTION opens the first free port whose USB product string equals the
// zero-terminated text at pArg1, raw, at 9600 baud 8N1 until told otherwise.
FT_STATUS FT_OpenEx(PVOID pArg1, DWORD Flags, FT_HANDLE *pHandle);
FT_STATUS FT_Close(FT_HANDLE ftHandle);
FT_STATUS FT_SetBaudRate(FT_HANDLE ftHandle, ULONG BaudRate);
// Offers 8 data bits, 1 stop bit, no parity: the instrument's line.
FT_STATUS FT_SetDataCharacteristics(FT_HANDLE ftHandle, UCHAR WordLength, UCHAR StopBits,
                                    UCHAR Parity);
// Drops what waits in the receive (FT_PURGE_RX) and/or transmit (FT_PURGE_TX) queue.
FT_STATUS FT_Purge(FT_HANDLE ftHandle, ULONG Mask);
// Time-outs in ms for FT_Read and FT_Write; 0 selects the layer's bound of 5000 ms, so no
// call ever waits without end.
FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout);
// *RxBytes: bytes waiting in the receive queue. *TxBytes: bytes not yet sent. *EventDWord: 0.
// All three are 0 when the call fails.
FT_STATUS FT_GetStatus(FT_HANDLE ftHandle, DWORD *RxBytes, DWORD *TxBytes, DWORD *EventDWord);
// Waits until BytesToRead bytes have come or the read time-out has run out and returns what
// came (FT_OK also when that is fewer). FT_IO_ERROR when the line fails before any byte came.
FT_STATUS FT_Read(FT_HANDLE ftHandle, LPVOID Buffer, DWORD BytesToRead, LPDWORD BytesReturned);
// Writes all bytes, or fails with FT_IO_ERROR when the line fails or the write time-out runs
// out; *BytesWritten tells how many went out.
FT_STATUS FT_Write(FT_HANDLE ftHandle, LPVOID Buffer, DWORD BytesToWrite, LPDWORD BytesWritten);

#endif
