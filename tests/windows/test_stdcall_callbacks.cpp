// Callbacks declared stdcall, which remove their own arguments from the
// stack (CALLBACK in C, a C# delegate without a calling-convention
// attribute): the library calls them exactly as cdecl ones, through every
// kind of value (ID3v1 texts, ID3v2 frame bytes, Exif texts and the
// thumbnail's bytes), ZarvoRead's items, and every callback of
// ZarvoReadBatch (its source of paths, file start and end, items). On x64 there is one calling
// convention, and these are the byCdecl cases again.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Id3Builder.h"
#include "ReadRecorder.h"
#include "Recorder.h"
#include "TempFile.h"
#include "Zarvo.h"

namespace {

using zarvo_test::Recorder;
using zarvo_test::TempFile;
namespace id3 = zarvo_test::id3;

// Forwards to the recorder's own callback, itself byCdecl.
unsigned char __stdcall StdcallTag(const char* name, VARIANT value, int64_t userData) {
    return Recorder::Callback()(name, value, userData);
}

// The user pointer must lead to a vector of strings, and each item adds one "group:name" line to
// it. The item's value is not part of the line, so comparing lists compares names and order only.
int __stdcall StdcallItem(const ZarvoItem* item, void* user) {
    static_cast<std::vector<std::string>*>(user)->push_back(std::string(item->group) + ":" + item->name);
    return 1;
}

// Calls the stdcall body directly, so both conventions write the same lines and a difference can
// only come from how the library makes the call.
int ZARVO_CALL CdeclItem(const ZarvoItem* item, void* user) { return StdcallItem(item, user); }

// On x86 the convention is part of the pointer's type, so a plain assignment would not compile.
// The cast changes the type alone: the callee still pops its own arguments. The step through void
// (*)() keeps compilers from warning about a cast between unlike function types.
TagEnumCallback AsTagCallback(unsigned char(__stdcall* callback)(const char*, VARIANT, int64_t)) {
    return reinterpret_cast<TagEnumCallback>(reinterpret_cast<void (*)()>(callback));
}

std::vector<uint8_t> Mp3File() {
    zarvo_test::ByteBuilder frames;
    // The length 12 is needed because the text starts with a zero byte: 1 for the encoding byte
    // and 11 for "Frame title". Without it the string would end at that zero and be empty.
    frames.Append(id3::Frame("TIT2", std::string("\0Frame title", 12))).Append(id3::Frame("APIC", std::string(300, 'p')));
    zarvo_test::ByteBuilder file = id3::TagHeader(3, 0, static_cast<uint32_t>(frames.Size()));
    file.Append(frames);
    id3::Trailer trailer;
    trailer.title = "Title";
    trailer.genre = 17;
    file.Append(trailer.Build());
    return file.Data();
}

struct Source {
    const char* label;
    bool id3;
};

class StdcallTest : public ::testing::TestWithParam<Source> {
protected:
    // The Id3 case keeps its file in file_, so the file object outlives this call; a second call
    // in one test would replace it.
    std::string FileName() {
        if (GetParam().id3) {
            file_ = std::make_unique<TempFile>(Mp3File(), "stdcall.mp3");
            return file_->Name();
        }
        return ZARVO_SAMPLES_DIR "/sample.jpg";
    }
    EnumResult Enumerate(const std::string& name, TagEnumCallback callback, const Recorder& recorder) const {
        return GetParam().id3 ? EnumID3Tags(name.c_str(), callback, recorder.UserData())
                              : EnumExifTags(name.c_str(), callback, recorder.UserData());
    }

private:
    std::unique_ptr<TempFile> file_;
};

TEST_P(StdcallTest, TheSevenExportsDeliverEveryValueAsToACdeclCallback) {
    const std::string name = FileName();
    Recorder byCdecl, byStdcall, stopped(1);
    ASSERT_EQ(Enumerate(name, Recorder::Callback(), byCdecl), ZARVO_OK);
    ASSERT_EQ(Enumerate(name, AsTagCallback(&StdcallTag), byStdcall), ZARVO_OK);
    EXPECT_EQ(byStdcall.Lines(), byCdecl.Lines());
    bool texts = false, bytes = false;
    // The comparison alone would also pass on a file with one kind of value, so this checks that
    // texts and bytes both came through.
    for (const auto& item : byStdcall.Items()) (item.IsText() ? texts : bytes) = true;
    EXPECT_TRUE(texts && bytes) << "both kinds of value went through";
    // Stopped by the byStdcall callback's answer.
    EXPECT_EQ(Enumerate(name, AsTagCallback(&StdcallTag), stopped), ZARVO_OK);
    EXPECT_EQ(stopped.Count(), 2u);
}

TEST_P(StdcallTest, ZarvoReadDeliversEveryItemAsToACdeclCallback) {
    const std::string name = FileName();
    std::vector<std::string> byCdecl, byStdcall;
    ZarvoOptions options = ZARVO_OPTIONS_INIT;
    ASSERT_EQ(ZarvoRead(name.c_str(), &options, &CdeclItem, &byCdecl, nullptr), 0);
    ASSERT_EQ(ZarvoRead(name.c_str(), &options, reinterpret_cast<ZarvoItemCallback>(reinterpret_cast<void (*)()>(&StdcallItem)),
                        &byStdcall, nullptr),
              0);
    // Two empty lists would compare equal, so one of them has to be shown to hold items.
    EXPECT_FALSE(byStdcall.empty());
    EXPECT_EQ(byStdcall, byCdecl);
}

// A batch's callbacks, each by a convention of its own: the source hands
// out the file name twice, and every callback writes a line.
struct BatchLog {
    std::string path;
    int served = 0;
    std::vector<std::string> lines;
};

// The count rises on the null answer too: calls at 0 and 1 give the path, the call at 2 gives
// null, and served ends at 3. The pointer leads into log.path, so that string must not change
// while the batch runs.
const char* SourceOf(BatchLog& log) { return log.served++ < 2 ? log.path.c_str() : nullptr; }
std::string FileLine(const char* what, const ZarvoBatchFile& file) {
    return std::string(what) + " " + std::to_string(file.index) + " " + std::to_string(file.code) +
           (file.status != nullptr ? " with status" : "");
}
int FileStart(const ZarvoBatchFile* file, void* user) {
    static_cast<BatchLog*>(user)->lines.push_back(FileLine("start", *file));
    return 1;
}
int FileEnd(const ZarvoBatchFile* file, void* user) {
    static_cast<BatchLog*>(user)->lines.push_back(FileLine("end", *file));
    return 1;
}

const char* __stdcall StdcallSource(void* user) { return SourceOf(*static_cast<BatchLog*>(user)); }
const char* ZARVO_CALL CdeclSource(void* user) { return SourceOf(*static_cast<BatchLog*>(user)); }
int __stdcall StdcallStart(const ZarvoBatchFile* file, void* user) { return FileStart(file, user); }
int ZARVO_CALL CdeclStart(const ZarvoBatchFile* file, void* user) { return FileStart(file, user); }
int __stdcall StdcallEnd(const ZarvoBatchFile* file, void* user) { return FileEnd(file, user); }
int ZARVO_CALL CdeclEnd(const ZarvoBatchFile* file, void* user) { return FileEnd(file, user); }
int __stdcall StdcallBatchItem(const ZarvoItem* item, void* user) {
    // StdcallItem takes its user pointer as a vector of strings, so it gets the log's lines and
    // not the log.
    return StdcallItem(item, &static_cast<BatchLog*>(user)->lines);
}
int ZARVO_CALL CdeclBatchItem(const ZarvoItem* item, void* user) { return StdcallBatchItem(item, user); }

// Callback is named by the caller and Function is deduced. The casts take any function pointer, so
// a wrong signature would still compile.
template <typename Callback, typename Function>
Callback As(Function function) {
    return reinterpret_cast<Callback>(reinterpret_cast<void (*)()>(function));
}

// Which of the batch's callbacks are stdcall.
struct BatchConventions {
    const char* label;
    bool source, start, item, end;
};

BatchLog RunBatch(const std::string& name, const BatchConventions& stdcall) {
    BatchLog log;
    log.path = name;
    ZarvoBatch batch{};
    batch.size = sizeof batch;
    // The log has no lock of its own and its lines are compared in order, so the test counts on
    // the callbacks coming one at a time and in a repeatable order.
    batch.threads = 2;
    batch.next_path = stdcall.source ? As<ZarvoPathSource>(&StdcallSource) : &CdeclSource;
    batch.file_start = stdcall.start ? As<ZarvoFileCallback>(&StdcallStart) : &CdeclStart;
    batch.item_callback = stdcall.item ? As<ZarvoItemCallback>(&StdcallBatchItem) : &CdeclBatchItem;
    batch.file_end = stdcall.end ? As<ZarvoFileCallback>(&StdcallEnd) : &CdeclEnd;
    batch.user = &log;
    // EXPECT and not ASSERT, because a failing ASSERT returns void and would not compile in a
    // function that returns a log.
    EXPECT_EQ(ZarvoReadBatch(&batch), 0) << stdcall.label;
    return log;
}

TEST_P(StdcallTest, ZarvoReadBatchCallsEveryCallbackAsACdeclOne) {
    const std::string name = FileName();
    const BatchLog byCdecl = RunBatch(name, {"cdecl", false, false, false, false});
    // The two start and two end lines make 4, so more than 4 means at least one item line as well.
    ASSERT_GT(byCdecl.lines.size(), 4u) << "two files, their ends and items";
    // One callback changes at a time before all four do, so the label of a failure tells which
    // callback's convention matters.
    for (const BatchConventions& stdcall : {BatchConventions{"source", true, false, false, false},
                                            BatchConventions{"file start", false, true, false, false},
                                            BatchConventions{"items", false, false, true, false},
                                            BatchConventions{"file end", false, false, false, true},
                                            BatchConventions{"all", true, true, true, true}}) {
        const BatchLog byStdcall = RunBatch(name, stdcall);
        EXPECT_EQ(byStdcall.served, 3) << stdcall.label;
        EXPECT_EQ(byStdcall.lines, byCdecl.lines) << stdcall.label;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, StdcallTest, ::testing::Values(Source{"Id3", true}, Source{"Exif", false}),
                         [](const ::testing::TestParamInfo<Source>& param) { return std::string(param.param.label); });

}  // namespace
