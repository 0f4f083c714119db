// The loader's memory, counted through the program's allocator: for files
// of millions of records that hold nothing, the records must not cost much
// more than the bytes that made them.
#include "model_fixture.h"
#include "tools/counting_allocator.h"

#include <cstdlib>
#include <new>

namespace {

// The editor chunk of `count` copies of one record chunk.
std::vector<std::uint8_t> Repeated(std::size_t count, const std::vector<std::uint8_t>& record) {
    return cw::Model([&](cw::Writer& w) {
        for (std::size_t i = 0; i < count; ++i)
            w.Raw(record);
    });
}

struct Case {
    const char* name;
    std::vector<std::uint8_t> record;
};

// A material of no sub-chunks, an object of an empty name and nothing
// else, a material of a short name.
const Case kCases[] = {
    {"EmptyMaterials", {0xFF, 0xAF, 6, 0, 0, 0}},
    {"EmptyObjects", {0x00, 0x40, 7, 0, 0, 0, 0}},
    {"NamedMaterials", {0xFF, 0xAF, 16, 0, 0, 0, 0x00, 0xA0, 10, 0, 0, 0, 'S', 'k', 'i', 0}},
};

class LoaderMemoryTest : public ModelTest, public testing::WithParamInterface<Case> {};

TEST_P(LoaderMemoryTest, StaysWithinSixteenTimesTheFile) {
    for (std::size_t count : {100000, 200000}) {
        SCOPED_TRACE(count);
        const std::vector<std::uint8_t> bytes = Repeated(count, GetParam().record);
        path = dir.File("model.3ds");
        ASSERT_TRUE(cw::WriteFile(path, bytes));
        const std::size_t before = counting::ResetPeak();
        model = std::make_unique<Model3ds>(path.c_str(), MissingTextures::Warn);
        const std::size_t peak = counting::peak - before;
        EXPECT_EQ(model->materials.size() + model->meshes.size(), count);
        EXPECT_LE(peak, 16 * bytes.size() + (std::size_t{1} << 20))
            << peak / bytes.size() << " times the file";
        model.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Records, LoaderMemoryTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
