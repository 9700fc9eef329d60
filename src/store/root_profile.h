#pragma once
// What kind of root a store opens, found out by whoever knows the vault
// contract (the vault layer reads the marker and the contract version) and
// handed to CorpusStore::open: the store itself never reads tavrin.json.
namespace store {

struct RootProfile {
  // A contract vault: the application writes only its Library zone and the
  // lanes are fixed folders. Otherwise a plain folder, written everywhere.
  bool contract = false;
  // A contract vault whose format version is outside the supported range:
  // opened, never written. Ignored for a plain folder.
  bool out_of_range = false;
  // Connected read-only: nothing is created or written.
  bool read_only = false;
  // A plain folder that shows signs of a contract vault (a tavrin.json of any
  // kind, or a marker that could be restored): opening it makes no lanes.
  bool marker_traces = false;
};

}  // namespace store
