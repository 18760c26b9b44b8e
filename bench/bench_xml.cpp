// The XML back-end against the floor of its saves, and its memory against libxml2 alone.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>

#include "BenchSupport.h"
#include "uXMLConfigurator.h"

namespace {

const std::vector<int64_t> Sizes = {10, 100, 1000, 10000};

// A configuration of AValues integers in one section, in the layout that the store saves.
std::string XmlText(int64_t AValues) {
  std::string LText = "<bench>\r\n  <Bench>\r\n";
  for (int64_t I = 0; I < AValues; ++I) {
    const std::string LKey = "Key" + std::to_string(I);
    LText += "    <" + LKey + ">" + std::to_string(I) + "</" + LKey + ">\r\n";
  }
  return LText + "  </Bench>\r\n</bench>";
}

std::string ModuleFor(const char* AKind, int64_t AValues) {
  const std::string LModule = Bench::Folder() + "/" + AKind + "-" + std::to_string(AValues);
  Bench::WriteBytes(LModule + ".config", XmlText(AValues));
  return LModule;
}

TConfiguratorPtr XmlStore(int64_t AValues) {
  return TConfiguratorPtr(TXMLConfigurator::CreateForModule("config", ',', ModuleFor("xml", AValues)));
}

void XmlWriteInteger(benchmark::State& AState) {
  TConfiguratorPtr LStore = XmlStore(AState.range(0));
  int32_t LValue = 0;
  for (auto _ : AState) {
    // Values that the document does not hold yet, so that every write is a real change.
    LStore->WriteInteger("Bench", "Key" + std::to_string(LValue % AState.range(0)), LValue + 1000000);
    ++LValue;
  }
}

void XmlReadInteger(benchmark::State& AState) {
  TConfiguratorPtr LStore = XmlStore(AState.range(0));
  int32_t LIndex = 0;
  for (auto _ : AState) {
    benchmark::DoNotOptimize(LStore->ReadInteger("Bench", "Key" + std::to_string(LIndex % AState.range(0)), -1));
    ++LIndex;
  }
}

void FloorReplace(benchmark::State& AState) {
  const std::string LPath = Bench::Folder() + "/floor-" + std::to_string(AState.range(0)) + ".config";
  const std::string LText = XmlText(AState.range(0));
  for (auto _ : AState) Bench::DurableReplace(LPath, LText);
}

size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// Heap held by a loaded configuration: the store's whole document against libxml2 holding the same
// document alone.
void XmlMemory(benchmark::State& AState) {
  xmlInitParser();  // the library's one-time set-up counts for neither
  const std::string LModule = ModuleFor("memory", AState.range(0));
  const std::string LText = XmlText(AState.range(0));
  double LStoreBytes = 0, LLibxml2Bytes = 0;
  for (auto _ : AState) {
    const size_t LBefore = HeapInUse();
    {
      TConfiguratorPtr LStore(TXMLConfigurator::CreateForModule("config", ',', LModule));
      LStoreBytes = static_cast<double>(HeapInUse() - LBefore);
    }
    const size_t LBeforeDocument = HeapInUse();
    {
      xmlDocPtr LDocument = xmlReadFile((LModule + ".config").c_str(), nullptr, XML_PARSE_NONET);
      LLibxml2Bytes = static_cast<double>(HeapInUse() - LBeforeDocument);
      xmlFreeDoc(LDocument);
    }
  }
  AState.counters["store_bytes"] = LStoreBytes;
  AState.counters["libxml2_bytes"] = LLibxml2Bytes;
  AState.counters["ratio"] = LStoreBytes / LLibxml2Bytes;
  std::printf(
      "memory of a loaded %lld-value configuration: store %.0f bytes, libxml2 alone %.0f bytes, ratio %.2f "
      "(target at most 1.5)\n",
      static_cast<long long>(AState.range(0)), LStoreBytes, LLibxml2Bytes, LStoreBytes / LLibxml2Bytes);
}

}  // namespace

BENCHMARK(XmlWriteInteger)->ArgsProduct({Sizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(XmlReadInteger)->ArgsProduct({Sizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(FloorReplace)->ArgsProduct({Sizes})->Unit(benchmark::kMicrosecond);
BENCHMARK(XmlMemory)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return Bench::RunWithRatios(argc, argv,
                              {{"XML WriteInteger / three floors", "XmlWriteInteger", "FloorReplace", 3.0, 1.5, {}},
                               {"XML ReadInteger / three floors", "XmlReadInteger", "FloorReplace", 3.0, 1.5, {}}});
}
