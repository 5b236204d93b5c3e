// The adapter's restarts and its loader: AT%MLR, the prompts, the erase, the load header and
// body, the verdict and the restart with the new firmware.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/dialogue.h"
#include "scripted_host.h"

namespace verup::sim::testing {
namespace {

// The body is 1245 declared bytes plus a trailer of 4. The address puts the bytes A0 and F0 into
// the load header, both above 0x7F, so a mistake with signed chars would show up in it.
ImageSpec SmallImage() {
  ImageSpec spec;
  spec.body_size = 1249;
  spec.load_address = 0x0000A0F0;
  return spec;
}

TEST(AdapterRestartTest, MlrRestartIsSilentThenTheProbeIsAnswered) {
  AdapterSettings s = QuickSettings();
  s.second_firmware_area = true;
  // Longer than the 5 s given to the first probe, so that probe falls into the restart. The 3 s
  // wait after the second reopening makes up the full 8 s before the next one is sent.
  s.mlr_restart = Ms(8000);
  ScriptedHost host(s);
  host.Exchange("ATE0Q0V1\\Q3\r");

  // The OK is sent before the adapter goes silent, so the host knows that the restart was
  // accepted.
  EXPECT_EQ(host.Exchange("AT%MLR\r"), kOk);
  EXPECT_EQ(host.model.phase(), AdapterModel::Phase::Restarting);
  // The utility closes the port and probes after reopening it; the restarting adapter is deaf.
  host.Reopen();
  EXPECT_EQ(host.Exchange("ATE0Q0V1\r", 5000), "");
  host.Reopen();
  host.Wait(3000);
  // Back with its power-on modes: echo on, so the probe comes back before its OK.
  EXPECT_EQ(host.Exchange("ATE0Q0V1\r"), "ATE0Q0V1\r" + kOk);
  // The probe sent during the restart is counted but not answered, and its bytes go into
  // IgnoredBytes. Reopening the port resets none of these counters.
  EXPECT_EQ(host.model.ProbeCount(), 2);
  EXPECT_EQ(host.model.AnsweredProbeCount(), 1);
  EXPECT_GT(host.model.IgnoredBytes(), 0u);
  EXPECT_EQ(host.model.RestartCount(), 1);
  EXPECT_EQ(host.model.phase(), AdapterModel::Phase::Command);
}

class LoaderCommandTest : public ::testing::TestWithParam<const char*> {};

// The form with a leading CR works because an empty line is ignored. Echo is turned off first, so
// the sizes measure the loader's text alone; "Version up? Y/N" is 15 characters by itself.
TEST_P(LoaderCommandTest, BothFormsBringThePromptsAndTheModelConfirmation) {
  ScriptedHost host;
  host.Exchange("ATE0Q0V1\\Q3\r");
  const std::string prompt = host.Exchange(GetParam());
  EXPECT_GE(prompt.size(), 15u);
  EXPECT_TRUE(dialogue::Contains(prompt, "Version up? Y/N")) << prompt;
  EXPECT_EQ(host.model.phase(), AdapterModel::Phase::LoaderPrompt);

  const std::string confirm = host.Exchange("Y");
  EXPECT_GE(confirm.size(), 11u);
  EXPECT_TRUE(dialogue::Contains(confirm, "KX550")) << confirm;
  EXPECT_EQ(host.model.phase(), AdapterModel::Phase::LoaderModel);
}

INSTANTIATE_TEST_SUITE_P(Forms, LoaderCommandTest, ::testing::Values("AT&Vlup\r", "\rAT&Vlup\r"));

TEST(AdapterEraseTest, CtsIsLowWhileMarksComeAndThePromptWaitsForAPause) {
  AdapterSettings s = QuickSettings();
  s.erase_marks = 4;
  s.erase_pace = Ms(300);
  s.prompt_pause = Ms(400);
  ScriptedHost host(s);
  host.Exchange("ATE0Q0V1\\Q3\r");
  host.Exchange("\rAT&Vlup\r");
  host.Exchange("Y");
  // Drops the chunks of the earlier dialogue. The CTS record is not cleared, so finding exactly
  // two changes below also proves that CTS did not move before the erase.
  host.chunks.clear();
  host.Send("Y");
  ASSERT_TRUE(host.WaitFor("COM", 10000));

  ASSERT_EQ(host.cts.size(), 2u);
  EXPECT_FALSE(host.cts[0].on);
  EXPECT_TRUE(host.cts[1].on);
  std::vector<Micros> marks;
  // Stays -1 if no single chunk holds "COM"; the difference checked below is then negative and the
  // test fails.
  Micros prompt_at = -1;
  for (const auto& chunk : host.chunks) {
    // Only a chunk of exactly one mark counts. Marks that ran together would be missed here and
    // fail the check for four.
    if (chunk.bytes == "*") marks.push_back(chunk.at);
    if (dialogue::Contains(chunk.bytes, "COM")) prompt_at = chunk.at;
  }
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_LT(host.cts[0].at, marks.front());
  EXPECT_GE(host.cts[1].at, marks.back() - Ms(1));  // CTS rises with the last mark, not before
  for (size_t i = 1; i < marks.size(); ++i)
    EXPECT_GE(marks[i] - marks[i - 1], Ms(100));
  // A host that polls every 100 ms sees the last mark on a tick of its own before "COM".
  EXPECT_GT(prompt_at - marks.back(), Ms(100));
  EXPECT_EQ(host.model.EraseMarksSent(), 4);
  EXPECT_EQ(host.model.phase(), AdapterModel::Phase::AwaitHeader);
}

TEST(AdapterLoadTest, CheckedHeaderAndFullBodyGiveLoadcompThenTheNewVersion) {
  const ImageSpec spec = SmallImage();
  const std::string image = MakeImage(spec);
  AdapterSettings s = QuickSettings();
  s.load_address = spec.load_address;
  // The declared length leaves out the 4 trailer bytes: 1249 - 4 = 1245. Address and length are
  // both set here, so the load only succeeds if the header carries these values.
  s.load_length = spec.body_size - 4;
  s.body_hold_every = 200;  // the loader holds the host off now and then
  ScriptedHost host(s);
  DriveToTransferPrompt(host);

  host.Send(LoadHeaderFor(image));
  host.Send(std::string_view(image).substr(kImageHeaderSize));
  ASSERT_TRUE(host.WaitFor("LOADCOMP", 10000));
  EXPECT_EQ(host.Take(), "LOADCOMP\r\n");
  EXPECT_EQ(host.model.ReceivedHeader(), LoadHeaderFor(image));
  EXPECT_EQ(host.model.ReceivedBody(), MakeImageBody(spec));
  EXPECT_EQ(host.model.BytesAfterBody(), 0u);
  // Counts only the falls of CTS. One comes from the erase and 1249 / 200 = 6 from the body, 7 in
  // all; the last 49 bytes cause no further hold.
  const auto holds = std::count_if(host.cts.begin(), host.cts.end(),
                                   [](const auto& change) { return !change.on; });
  EXPECT_EQ(holds, 1 + 1249 / 200);  // the erase, then one hold per 200 body bytes

  // The restart after the load: deaf until it ends, then the new firmware answers.
  EXPECT_EQ(host.model.phase(), AdapterModel::Phase::LoadRestarting);
  host.Reopen();
  // The restart is still running after these 4 s. It ends within the 1 s wait after the next
  // reopening, and only then is a probe answered.
  EXPECT_EQ(host.Exchange("ATE0Q0V1\r", 4000), "");
  host.Reopen();
  host.Wait(1000);
  EXPECT_EQ(host.Exchange("ATE0Q0V1\r"), "ATE0Q0V1\r" + kOk);
  const std::string version = host.Exchange("AT\\I\r");
  EXPECT_EQ(dialogue::VersionInAnswer(version), "2.01");
  EXPECT_GE(version.size(), 25u);
  EXPECT_EQ(host.model.phase(), AdapterModel::Phase::Replay);
}

TEST(AdapterLoadTest, BytesBeyondTheDeclaredLengthAndTrailerAreCountedApart) {
  const std::string image = MakeImage(SmallImage());
  AdapterSettings s = QuickSettings();
  s.load_address = SmallImage().load_address;
  ScriptedHost host(s);
  DriveToTransferPrompt(host);
  host.Send(LoadHeaderFor(image));
  host.Send(std::string_view(image).substr(kImageHeaderSize));
  // The body is complete at 1249 bytes, trailer included. These three must not lengthen it and
  // appear only in BytesAfterBody.
  host.Send("xyz");
  host.Wait(2000);
  EXPECT_EQ(host.model.ReceivedBody().size(), 1249u);
  EXPECT_EQ(host.model.BytesAfterBody(), 3u);
}

// A row spoils either one byte of the header or, with offset -1, leaves the header good and gives
// the adapter settings that it does not meet.
struct HeaderCase {
  const char* name;
  int offset;  // byte of the good header replaced, or -1
  char value;
  std::optional<uint32_t> load_address;
  std::optional<uint32_t> load_length;
  uint32_t max_load_length;
};

class BadHeaderTest : public ::testing::TestWithParam<HeaderCase> {};

// The host sends 300 body bytes after the bad header, as it would before reading the answer. They
// must be dropped, not stored, and must not bring a second "LOADERR".
TEST_P(BadHeaderTest, IsAnsweredWithLoaderrAndNothingIsKept) {
  const HeaderCase& c = GetParam();
  const std::string image = MakeImage(SmallImage());
  AdapterSettings s = QuickSettings();
  s.load_address = c.load_address;
  s.load_length = c.load_length;
  s.max_load_length = c.max_load_length;
  ScriptedHost host(s);
  DriveToTransferPrompt(host);
  std::string header = LoadHeaderFor(image);
  // The header is 10 bytes long, so offset 0 is its letter 'A' and offset 9 its closing CR.
  if (c.offset >= 0) header[static_cast<size_t>(c.offset)] = c.value;
  host.Send(header);
  host.Send(std::string_view(image).substr(kImageHeaderSize, 300));
  host.Wait(1000);
  EXPECT_EQ(host.Take(), "LOADERR\r\n");
  EXPECT_EQ(host.model.phase(), AdapterModel::Phase::LoadFailed);
  EXPECT_TRUE(host.model.ReceivedBody().empty());
  EXPECT_TRUE(host.model.Finished());
}

// The good header declares 1245 bytes. That fails OtherLength, where 1000 is expected, and
// TooLong, where 1000 is the limit; the limit of 1u << 20 in the other rows is far out of reach.
// OtherAddress fails because the image has 0xA0F0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadHeaderTest,
    ::testing::Values(HeaderCase{"NotA", 0, 'B', std::nullopt, std::nullopt, 1u << 20},
                      HeaderCase{"NoCr", 9, '\n', std::nullopt, std::nullopt, 1u << 20},
                      HeaderCase{"OtherAddress", -1, 0, 0x00010000u, std::nullopt, 1u << 20},
                      HeaderCase{"OtherLength", -1, 0, std::nullopt, 1000u, 1u << 20},
                      HeaderCase{"TooLong", -1, 0, std::nullopt, std::nullopt, 1000u}),
    [](const ::testing::TestParamInfo<HeaderCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
}  // namespace verup::sim::testing
