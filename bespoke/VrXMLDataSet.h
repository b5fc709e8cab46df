// The extract splitter: cuts a bespoke output file "<GUID>.bdx" in one
// event-driven pass into one data packet file "{DatasetID}.xml" per
// DATAPACKET, beside it.
//
// The extract is ANSI bytes whatever its declaration says: it is read as
// ISO-8859-1 and every byte is written back as it was, or escaped. Values of
// string.uni fields are written with every character beyond ASCII as a
// reference to its code point (a byte as its Windows-1252 character); in
// other values a character the code page lacks (from a reference) keeps its
// code point, so the reader can tell it.
//
// A bespoke output file holds any root element with one DATAPACKET per data
// set, named by its DatasetID (a GUID, which the request's DATASETNAME
// matches). METADATA/FIELDDEFS lists the fields (FIELDNAME, fieldtype,
// WIDTH for strings: the types of data_packet.h); each ROW of ROWDATA holds
// one FIELD per value, N naming the field and V giving the value:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <EXTRACT>
//   <DATAPACKET DatasetID="{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}">
//     <METADATA><FIELDDEFS>
//       <FIELDDEF FIELDNAME="PATID" fieldtype="i4"/>
//       <FIELDDEF FIELDNAME="NAME" fieldtype="string" WIDTH="20"/>
//     </FIELDDEFS><PARAMS/></METADATA>
//     <ROWDATA>
//       <ROW><FIELDS><FIELD N="PATID" V="1"/><FIELD N="NAME" V="Ann"/></FIELDS></ROW>
//     </ROWDATA>
//   </DATAPACKET>
//   </EXTRACT>
//
// In the packet file of that data set each ROW carries its values as
// attributes named by the fields (<ROW PATID="1" NAME="Ann"/>); data_packet.h
// reads it.
#ifndef ORVA_BESPOKE_VRXMLDATASET_H_
#define ORVA_BESPOKE_VRXMLDATASET_H_

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/private_file.h"
#include "platform/vocabulary/guid.h"

namespace orva::bespoke {

class TVrDataSetParser {
 public:
  TVrDataSetParser() = default;
  ~TVrDataSetParser();
  TVrDataSetParser(const TVrDataSetParser&) = delete;
  TVrDataSetParser& operator=(const TVrDataSetParser&) = delete;

  // Converts the whole file. False when it cannot be read or is not
  // well-formed XML. Raises EBespokeError
  // "TVrDatasetParser.VarnelExtractXMLToMIDASXMLCollection, Error for
  // InFilename<file>\r\n<message>" when a packet file cannot be written, or
  // when a DATAPACKET has no valid DatasetID or repeats an earlier one (its
  // rows would otherwise land in another data set's packet).
  bool VarnelExtractXMLToMIDASXMLCollection(const std::string& file_name);

  // The DatasetIDs of the packet files the last conversion wrote, in order.
  const std::vector<platform::TGUID>& WrittenPackets() const { return written_; }
  // The packet file of a data set in folder.
  static std::string PacketFileName(const std::string& folder, const platform::TGUID& id);

  // "&quot;", "&amp;", "&apos;", "&lt;", "&gt;", and "&#NNN;" for bytes 0-19
  // and 127-255; every other byte unchanged.
  static std::string EscapeXMLValue(std::string_view text);

  // Parser events, the element and attribute names and values as bytes.
  // Public for the expat callbacks only.
  void OnStart(const char* name, const char** atts);
  void OnEnd(const char* name);

 private:
  void Reset();
  // value as expat gives it (UTF-8 of the bytes and references).
  void ExtractAttribute(std::string_view name, const char* utf8_value);
  // Notes a FIELDDEF of type string.uni, whose values keep every character.
  void NoteFieldType(const char** atts);
  void StartPacket(const char** atts);
  // True when it wrote the end tag of name.
  bool FlushTag(bool closing, const std::string& name);
  void WritePiece(std::string text);
  void WriteEndTag(std::string_view name);
  void Write(std::string_view bytes);
  void ClosePacket();
  // Stops the parse once an event has failed.
  void Stop();

  std::string output_folder_;
  std::string current_element_;
  std::string collected_attributes_;
  std::string pending_attributes_;
  std::string pending_tag_;
  std::vector<std::string> wide_fields_;  // string.uni fields of the packet, lower-case
  bool value_is_wide_ = false;            // the column named last is one of them
  std::unique_ptr<platform::FileReplacement> packet_file_;
  std::string packet_buffer_;  // written to packet_file_ in large pieces
  std::string packet_path_;
  std::vector<platform::TGUID> written_;
  std::string failure_;     // set by an event that stopped the parse
  void* parser_ = nullptr;  // the expat parser while a conversion runs
};

}  // namespace orva::bespoke

#endif  // ORVA_BESPOKE_VRXMLDATASET_H_
