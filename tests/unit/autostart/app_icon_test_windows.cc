// The executable's resources, built from assets/dormel.rc: the application icon as the first
// icon group (the ",0" of the startup shortcut) and the version information.

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

#pragma pack(push, 2)
// Packed to two bytes to match the resource's layout. GroupEntry then takes 14 bytes; natural
// alignment would pad it to 16 and misplace every entry after the first.
struct GroupHeader {
  WORD reserved, type, count;
};
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// The order matters: entry i of the icon group is compared with kSizes[i].
constexpr std::array<int, 7> kSizes = {16, 24, 32, 48, 64, 128, 256};

// Searches the running executable (null module). A missing resource gives nullptr and leaves *size
// untouched. The bytes belong to the loaded module, so callers must not free them.
const BYTE* Resource(LPCWSTR name, LPCWSTR type, DWORD* size) {
  HRSRC res = FindResourceW(nullptr, name, type);
  if (res == nullptr) return nullptr;
  *size = SizeofResource(nullptr, res);
  return static_cast<const BYTE*>(LockResource(LoadResource(nullptr, res)));
}

// Returning FALSE ends the enumeration, so only the first name is kept.
BOOL CALLBACK TakeFirst(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) {
  *reinterpret_cast<LPWSTR*>(out) = name;
  return FALSE;
}

// PNG stores numbers high byte first: 00 00 01 00 is 256. Widening each byte to uint32_t before
// the shift keeps p[0] << 24 out of the sign bit of an int.
uint32_t BigEndian32(const BYTE* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

std::wstring ExePath() {
  wchar_t buf[MAX_PATH * 2];
  return std::wstring(buf, GetModuleFileNameW(nullptr, buf, MAX_PATH * 2));
}

TEST(AppIcon, FirstIconGroupIsTheSevenRgbaPngImages) {
  LPWSTR first = nullptr;
  EnumResourceNamesW(nullptr, RT_GROUP_ICON, TakeFirst, reinterpret_cast<LONG_PTR>(&first));
  // An integer id is carried in the pointer itself. If nothing was enumerated, first is still null
  // and passes here, but the comparison with 1 then fails.
  ASSERT_TRUE(IS_INTRESOURCE(first));
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(first), 1u);

  DWORD size = 0;
  const BYTE* group = Resource(MAKEINTRESOURCEW(1), RT_GROUP_ICON, &size);
  ASSERT_NE(group, nullptr);
  GroupHeader header;
  std::memcpy(&header, group, sizeof header);
  ASSERT_EQ(header.type, 1);
  ASSERT_EQ(header.count, kSizes.size());
  // A header of 6 bytes and seven entries of 14 make 104 bytes, with nothing after them. This also
  // bounds the copies in the loop.
  ASSERT_EQ(size, sizeof header + kSizes.size() * sizeof(GroupEntry));
  for (size_t i = 0; i < kSizes.size(); ++i) {
    SCOPED_TRACE(kSizes[i]);
    GroupEntry e;
    std::memcpy(&e, group + sizeof header + i * sizeof e, sizeof e);
    // The size fields are single bytes, so 256 is stored as 0: 256 % 256 = 0, while 48 % 256 = 48.
    EXPECT_EQ(e.width, kSizes[i] % 256);
    EXPECT_EQ(e.height, kSizes[i] % 256);
    EXPECT_EQ(e.planes, 1);
    EXPECT_EQ(e.bitCount, 32);
    DWORD bytes = 0;
    const BYTE* png = Resource(MAKEINTRESOURCEW(e.id), RT_ICON, &bytes);
    ASSERT_NE(png, nullptr);
    ASSERT_EQ(bytes, e.bytes);
    // The signature takes 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum 4).
    // With 33 present, the reads up to png[25] stay in bounds.
    ASSERT_GE(bytes, 33u);
    EXPECT_EQ(std::memcmp(png, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(std::memcmp(png + 12, "IHDR", 4), 0);
    EXPECT_EQ(BigEndian32(png + 16), static_cast<uint32_t>(kSizes[i]));  // width
    EXPECT_EQ(BigEndian32(png + 20), static_cast<uint32_t>(kSizes[i]));  // height
    EXPECT_EQ(png[24], 8);                                               // bits per channel
    EXPECT_EQ(png[25], 6);                                               // RGBA
  }
}

TEST(AppIcon, TheShellFindsItAsIconZero) {
  for (int size : {16, 32, 256}) {
    SCOPED_TRACE(size);
    HICON icon = nullptr;
    UINT id = 0;
    UINT got = PrivateExtractIconsW(ExePath().c_str(), 0, size, size, &icon, &id, 1, 0);
    ASSERT_EQ(got, 1u);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectW(info.hbmColor, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, size);
    EXPECT_EQ(bm.bmHeight, size);
    // GetIconInfo hands out new bitmaps that the caller owns, so both are deleted in addition to
    // the icon.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

TEST(AppIcon, VersionInformationNamesTheProgram) {
  std::wstring exe = ExePath();
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, data.data()));

  // VerQueryValueW returns pointers into data, so they are not freed and data has to outlive them.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  // MAKELONG takes the low word first, hence minor before major: version 1.2 gives 0x00010002.
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(DORMEL_VERSION_MINOR, DORMEL_VERSION_MAJOR)));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, DORMEL_VERSION_PATCH)));

  struct Case {
    const wchar_t* key;
    std::wstring want;
  };
  std::wstring version = std::to_wstring(DORMEL_VERSION_MAJOR) + L"." + std::to_wstring(DORMEL_VERSION_MINOR) + L"." +
                         std::to_wstring(DORMEL_VERSION_PATCH);
  for (const Case& c :
       {Case{L"FileDescription", L"Dormel \u2014 azaan audio guard"}, Case{L"ProductName", L"Dormel"},
        Case{L"OriginalFilename", L"Dormel.exe"}, Case{L"FileVersion", version}, Case{L"ProductVersion", version}}) {
    wchar_t* value = nullptr;
    std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + c.key;
    ASSERT_TRUE(VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &len));
    EXPECT_EQ(std::wstring(value), c.want);
  }
}

}  // namespace
