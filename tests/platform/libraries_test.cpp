/*
 * Checks how entry points are bound from system libraries: a library is loaded and recorded in a
 * fixed-size table, its entries are looked up by name, and a failure returns an error code and
 * leaves the names in ErrorParameterTexts. ResolveStaticImports has to come first, because it
 * finds the loader that LoadTrackedLibrary uses. The host counts loads per library, which lets the
 * tests compare the table with the references really held. All this state is global, so the
 * fixture clears it around each test.
 */
#include "platform/libraries.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/error_vectors.h"

namespace {

// A text stays until something overwrites it, so read it right after the failure it belongs to.
std::u16string Parameter(int i) { return ErrorParameterTexts[i]; }

// Each test starts from an empty table with nothing absent; afterwards the
// static imports are resolved again, as the other tests of this binary expect.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    ASSERT_TRUE(ResolveStaticImports().Ok());
  }
  static void Reset() {
    // This must come before the table and the imports are cleared. Once the records are gone
    // nothing knows which libraries are still loaded, and their counts would leak into the next
    // test.
    FreeAllLibraries();
    LibraryTable = {};
    StaticImports = {};
    unsetenv("VOSTRAK_HOST_ABSENT");
    host::ReloadAbsentLibraries();
    // The texts are null-terminated, so clearing the first character empties them.
    for (auto& text : ErrorParameterTexts) text[0] = 0;
  }
  static void MakeAbsent(const char* list) {
    setenv("VOSTRAK_HOST_ABSENT", list, 1);
    // The host keeps its own copy of the list, so changing the variable has no effect until this
    // reload.
    host::ReloadAbsentLibraries();
  }
};

TEST_F(LibraryTest, StaticImportsResolveAndRecordTheLoadedLibraries) {
  ASSERT_TRUE(ResolveStaticImports().Ok());
  EXPECT_EQ(StaticImports.LoadLibraryA, &host::LoadLibraryA);
  EXPECT_EQ(StaticImports.FreeLibrary, &host::FreeLibrary);
  EXPECT_EQ(StaticImports.timeSetEvent, &host::timeSetEvent);
  EXPECT_EQ(StaticImports.timeKillEvent, &host::timeKillEvent);
  EXPECT_EQ(StaticImports.mciSendCommandA, &host::mciSendCommandA);
  EXPECT_EQ(StaticImports.RegOpenKeyExA, &host::RegOpenKeyExA);
  EXPECT_EQ(StaticImports.RegQueryValueExA, &host::RegQueryValueExA);
  EXPECT_EQ(StaticImports.RegCloseKey, &host::RegCloseKey);

  // The kernel is always there; WINMM and ADVAPI32 are loaded once each.
  ASSERT_EQ(LibraryTable.used, 2u);
  EXPECT_STREQ(LibraryTable.records[0].name, "WINMM");
  EXPECT_STREQ(LibraryTable.records[1].name, "ADVAPI32");
  EXPECT_EQ(host::LibraryLoadCount("WINMM"), 1u);

  FreeAllLibraries();
  EXPECT_EQ(host::LibraryLoadCount("WINMM"), 0u);
  EXPECT_EQ(host::LibraryLoadCount("ADVAPI32"), 0u);
}

TEST_F(LibraryTest, AMissingLibraryOrEntryStopsResolutionWithItsNames) {
  struct Case {
    const char* absent;
    uint32_t error;
    std::u16string parameter0;
    std::u16string parameter1;
  };
  // A bare library name hides the whole library, and "LIBRARY!Entry" hides one entry. The first
  // parameter names what was missing, and the second names the library when an entry was missing.
  const Case cases[] = {
      {"WINMM", ERROR_LIBRARY_LOAD, u"WINMM", u""},
      {"ADVAPI32", ERROR_LIBRARY_LOAD, u"ADVAPI32", u""},
      {"WINMM!timeKillEvent", ERROR_LIBRARY_ENTRY, u"timeKillEvent", u"WINMM"},
      {"ADVAPI32!RegCloseKey", ERROR_LIBRARY_ENTRY, u"RegCloseKey", u"ADVAPI32"},
      {"KERNEL32!FreeLibrary", ERROR_LIBRARY_ENTRY, u"FreeLibrary", u"KERNEL32"},
      {"KERNEL32", ERROR_LIBRARY_FREE, u"KERNEL32", u""},  // nothing could load a library
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.absent);
    // An earlier case may have loaded libraries or filled parameters before it failed, and those
    // would distort this one.
    Reset();
    MakeAbsent(c.absent);
    const Status status = ResolveStaticImports();
    EXPECT_TRUE(status.Failed());
    EXPECT_EQ(status.error, c.error);
    EXPECT_EQ(Parameter(0), c.parameter0);
    EXPECT_EQ(Parameter(1), c.parameter1);
  }
}

TEST_F(LibraryTest, DriversLoadResolveAndFreeTheirLibraries) {
  ASSERT_TRUE(ResolveStaticImports().Ok());
  const Result<host::HMODULE> winmm = LoadTrackedLibrary("WINMM");
  ASSERT_TRUE(winmm.Ok());
  // A repeated load takes its own record and its own host reference, so each load needs a matching
  // free.
  EXPECT_EQ(host::LibraryLoadCount("WINMM"), 2u);

  host::FARPROC entry = nullptr;
  ASSERT_TRUE(ResolveProcAddress(&entry, winmm.value, "timeSetEvent").Ok());
  EXPECT_EQ(entry, reinterpret_cast<host::FARPROC>(&host::timeSetEvent));

  // It starts with a known value to show that a failed lookup does not write to its output.
  host::FARPROC untouched = entry;
  Status status = ResolveProcAddress(&untouched, winmm.value, "timeBeginPeriod");
  EXPECT_EQ(status.error, ERROR_LIBRARY_ENTRY);
  EXPECT_EQ(Parameter(0), u"timeBeginPeriod");
  EXPECT_EQ(Parameter(1), u"WINMM");
  EXPECT_EQ(untouched, entry);

  // A module that no record holds names no library.
  status = ResolveProcAddress(&untouched, host::GetModuleHandleLibrary("KERNEL32"), "Sleep");
  EXPECT_EQ(status.error, ERROR_LIBRARY_ENTRY);
  EXPECT_EQ(Parameter(1), u"");

  // The static WINMM record is freed first, then the driver's; a third free fails.
  EXPECT_TRUE(FreeTrackedLibrary("WINMM").Ok());
  EXPECT_TRUE(FreeTrackedLibrary("WINMM").Ok());
  status = FreeTrackedLibrary("WINMM");
  EXPECT_EQ(status.error, ERROR_LIBRARY_FREE);
  EXPECT_EQ(Parameter(0), u"WINMM");
  EXPECT_EQ(host::LibraryLoadCount("WINMM"), 0u);
  FreeAllLibraries();  // does not free WINMM again
  EXPECT_EQ(host::LibraryLoadCount("WINMM"), 0u);
  EXPECT_EQ(host::LibraryLoadCount("ADVAPI32"), 0u);
}

TEST_F(LibraryTest, LoadFailuresGiveErrorElevenWithTheName) {
  // Before the loader is resolved nothing loads.
  Result<host::HMODULE> loaded = LoadTrackedLibrary("WINMM");
  EXPECT_EQ(loaded.error, ERROR_LIBRARY_LOAD);
  EXPECT_EQ(Parameter(0), u"WINMM");

  ASSERT_TRUE(ResolveStaticImports().Ok());
  loaded = LoadTrackedLibrary("DDRAWX");
  EXPECT_EQ(loaded.error, ERROR_LIBRARY_LOAD);
  EXPECT_EQ(Parameter(0), u"DDRAWX");

  // WINMM is still recorded by the static imports, yet the new load fails: a load goes to the host
  // and is not answered from the table.
  MakeAbsent("WINMM");
  loaded = LoadTrackedLibrary("WINMM");
  EXPECT_EQ(loaded.error, ERROR_LIBRARY_LOAD);

  const std::string longName(200, 'L');
  loaded = LoadTrackedLibrary(longName.c_str());
  EXPECT_EQ(loaded.error, ERROR_LIBRARY_LOAD);
  // A parameter text has room for 127 characters and the terminator, so the 200-character name is
  // cut and does not overrun it.
  EXPECT_EQ(Parameter(0), std::u16string(127, u'L'));

  EXPECT_EQ(FreeTrackedLibrary("NEVERLOADED").error, ERROR_LIBRARY_FREE);
  EXPECT_EQ(LibraryTable.used, 2u);  // failed loads take no record
}

TEST_F(LibraryTest, TheTableHoldsSixteenAndFreedRecordsAreTakenAgain) {
  ASSERT_TRUE(ResolveStaticImports().Ok());  // two records
  // Repeated loads of one library fill the table, since each takes a record. The count starts at 2
  // for the records of the static imports.
  for (uint32_t i = 2; i < LIBRARY_TABLE_SIZE; ++i) ASSERT_TRUE(LoadTrackedLibrary("ADVAPI32").Ok()) << i;
  const Result<host::HMODULE> full = LoadTrackedLibrary("WINMM");
  // The host could load WINMM here, so the error comes from the full table alone.
  EXPECT_EQ(full.error, ERROR_LIBRARY_LOAD);
  EXPECT_EQ(Parameter(0), u"WINMM");

  // A driver that loads and frees at every mode set keeps running.
  ASSERT_TRUE(FreeTrackedLibrary("ADVAPI32").Ok());
  for (int modeSet = 0; modeSet < 100; ++modeSet) {
    ASSERT_TRUE(LoadTrackedLibrary("WINMM").Ok()) << modeSet;
    // The free releases the first WINMM record found, not necessarily the one just loaded. The
    // free slot may move, but one slot is enough for all the rounds.
    ASSERT_TRUE(FreeTrackedLibrary("WINMM").Ok()) << modeSet;
  }
  // The used count does not fall when a record is freed, so it marks how far the table has been
  // filled, not how many libraries are loaded.
  EXPECT_EQ(LibraryTable.used, LIBRARY_TABLE_SIZE);
  EXPECT_EQ(host::LibraryLoadCount("WINMM"), 1u);
  // One static load and LIBRARY_TABLE_SIZE - 2 further loads, less the one freed above, leave this
  // count.
  EXPECT_EQ(host::LibraryLoadCount("ADVAPI32"), LIBRARY_TABLE_SIZE - 2);
  FreeAllLibraries();
  EXPECT_EQ(host::LibraryLoadCount("WINMM"), 0u);
  EXPECT_EQ(host::LibraryLoadCount("ADVAPI32"), 0u);
}

}  // namespace
