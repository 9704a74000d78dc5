// Every setting of the table goes out to the settings file's values and back,
// and out to its dump line and back, unchanged.

#include "app/settings/ConfigDump.h"
#include "station/SettingFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using settings::Field;
using settings::Kind;
using settings::Value;

// A value the field accepts that differs from what a new station holds and,
// where the field allows it, from every other field's, so that a copy that
// does not happen or lands in another setting shows.
Value sampleFor(const Field& f, std::size_t index, const Value& before)
{
    if (f.kind == Kind::Text) {
        const std::string text = std::string(f.name).substr(0, f.maxChars);
        EXPECT_NE(text, before.text) << f.name;
        return settings::textValue(text);
    }
    for (const double v : {1000.0 + double(index), 7.0, 46.0, 8.0, 32807.0, 2.0, 1.0, 0.0, -1.0, 50.0, 1234.5}) {
        const bool differs = f.kind == Kind::Real ? v != before.real : (long long)v != before.integer;
        if (differs && check(f, v) == settings::Verdict::Accepted)
            return f.kind == Kind::Real ? settings::realValue(v) : settings::integerValue((long long)v);
    }
    ADD_FAILURE() << f.name << ": no sample value";
    return before;
}

struct Station {
    StationState st;
    LockedText<10> commPort;
    LockedText<256> dataPath;
    settings::Places places{&st, &commPort, &dataPath};
};

void expectSame(const Field& f, const Value& got, const Value& want, const char* how)
{
    if (f.kind == Kind::Text)
        EXPECT_EQ(got.text, want.text) << f.name << how;
    else if (f.kind == Kind::Real)
        EXPECT_EQ(got.real, want.real) << f.name << how;
    else
        EXPECT_EQ(got.integer, want.integer) << f.name << how;
}

TEST(SettingRows, EveryRowRoundTripsThroughTheSettingsFileValuesAndTheDump)
{
    // Every copy writes all rows before it reads any back.
    Station from;
    std::vector<Value> samples;
    for (const Field& f : settings::kFields) {
        ASSERT_TRUE(f.get && f.set) << f.name;
        samples.push_back(sampleFor(f, samples.size(), f.get(from.places)));
        ASSERT_TRUE(f.set(from.places, samples.back())) << f.name;
    }
    for (std::size_t i = 0; i < settings::kFields.size(); ++i)
        expectSame(settings::kFields[i], settings::kFields[i].get(from.places), samples[i], " as set");

    // Out to IniSettings and back into another station.
    IniSettings file;
    for (const Field& f : settings::kFields) {
        if (f.setIni)
            f.setIni(file, f.get(from.places));
    }
    Station viaFile;
    for (const Field& f : settings::kFields) {
        if (f.getIni) {
            ASSERT_TRUE(f.set(viaFile.places, f.getIni(file))) << f.name;
        }
    }
    for (std::size_t i = 0; i < settings::kFields.size(); ++i) {
        const Field& f = settings::kFields[i];
        if (f.getIni)
            expectSame(f, f.get(viaFile.places), samples[i], " through the settings file values");
    }

    // Out to the dump and back into another station.
    std::string dump;
    for (const ConfigDumpLine& line : kConfigDumpLines) {
        ASSERT_EQ(line.runState != nullptr, line.use == DumpUse::RunState) << line.label;
    }
    for (const ConfigDumpLine& line : kConfigDumpLines)
        dump += formatDumpLine(line, line.runState ? dumpInteger(line.runState(from.st))
                                                   : dumpValue(line, settings::findField(line.label)->get(from.places)));
    const std::vector<std::string> lines = splitDumpLines(dump);
    ASSERT_EQ(lines.size(), kConfigDumpLines.size());
    Station viaDump;
    for (const ConfigDumpLine& line : kConfigDumpLines) {
        if (line.use == DumpUse::RunState)
            continue;
        const std::string& text = lines[std::size_t(line.number - 1)];
        const DumpRead read = line.kind == DumpKind::ProtectedText
                                  ? checkDumpText(line, std::string(dumpValueWord(text)))
                                  : readDumpLine(line, text);
        ASSERT_TRUE(read.accepted) << line.label << ": " << read.problem;
        ASSERT_TRUE(settings::findField(line.label)->set(viaDump.places, settingValue(read))) << line.label;
    }
    for (const ConfigDumpLine& line : kConfigDumpLines) {
        if (line.use == DumpUse::RunState)
            continue;
        const std::size_t i = settings::fieldIndex(line.label);
        expectSame(settings::kFields[i], settings::kFields[i].get(viaDump.places), samples[i], " through the dump");
    }
}

TEST(SettingRows, ATextTooLongForItsFieldIsNotStored)
{
    Station station;
    const Field& f = settings::field("m_CommPort");
    EXPECT_FALSE(f.set(station.places, settings::textValue(std::string(10, 'X'))));
    EXPECT_EQ(f.get(station.places).text, "");
}

}  // namespace
}  // namespace quorvel
