// Texts that the XML tests build their documents and expectations from.
#pragma once

#include <initializer_list>
#include <string>

namespace XmlTestTexts {

// The lines, each ended by CR LF as the saved layout ends them.
inline std::string Lines(std::initializer_list<std::string> ALines) {
  std::string LText;
  for (const std::string& LLine : ALines) LText += LLine + "\r\n";
  return LText;
}

// An ASCII text as UTF-16LE with its byte order mark.
inline std::string Utf16LE(const std::string& AAscii) {
  std::string LResult = "\xFF\xFE";
  for (char C : AAscii) {
    LResult += C;
    LResult += '\0';
  }
  return LResult;
}

// The layout of a store of Sample.exe that wrote Left 100 and Visible true into MainForm and
// Col0 64 into the section Columns under MainForm, Grid.
inline std::string SampleLayout() {
  return Lines({"<Sample>", "  <MainForm>", "    <Left>100</Left>", "    <Visible>True</Visible>", "    <Grid>",
                "      <Columns>", "        <Col0>64</Col0>", "      </Columns>", "    </Grid>", "  </MainForm>",
                "</Sample>"});
}

}  // namespace XmlTestTexts
