// The factory bank: the shipped patches, in browser order.
//
// Read by the page (imported as a module) and by the plug-in's patch library, which cuts the JSON
// object below out of this text and writes each preset into the library's read-only "Factory"
// folder. So the object must stay plain JSON (no comments, no trailing commas), must start at the
// first "{" after the FACTORY_BANK line, and must end at the last "}" before "export default".
//
// Envelope: schema "velorin.factory-bank"; schemaVersion 1; presetFormat, the patch format of the
// hand-written entries; engine, what the bank was authored against (informational); presets; and
// an optional bankVersion (absent means 1), bumped on any edit of the bank.
//
// Preset: id ("factory:" and a slug of a-z, 0-9 and "-", unique), format, name, author, category,
// tags ("factory" first), teaches (one line), audition {notes, velocity, hold, tail}, values (a
// sparse map from parameter id to a number or one of its choice labels; only what differs from the
// registry default) and routes [{slot, source, sourceName, destination, destName, depth}].

export const FACTORY_BANK =
{
  "schema": "velorin.factory-bank",
  "schemaVersion": 1,
  "presetFormat": 4,
  "engine": {
    "paramCount": 547,
    "modRouteCount": 64
  },
  "presets": [
    {
      "id": "factory:plain-saw-bass",
      "format": 4,
      "name": "Plain Saw Bass",
      "author": "Velorin",
      "category": "Bass",
      "tags": ["factory", "bass", "mono"],
      "teaches": "One saw and a square an octave down through the ladder filter, closed by a short envelope sweep.",
      "audition": {"notes": [36], "velocity": 0.9, "hold": 0.5, "tail": 1.5},
      "values": {
        "voice_mode": "MONO",
        "osc1_wave": "SAW",
        "osc2_wave": "PLS",
        "osc2_oct": -1,
        "osc2_level": 0.5,
        "filter_model": "LADDER",
        "cutoff": 420,
        "reso": 1.2,
        "env_a": 0.001,
        "env_d": 0.35,
        "env_s": 0.2,
        "env_r": 0.12,
        "env_to_cutoff": 3.5
      },
      "routes": []
    },
    {
      "id": "factory:soft-square-lead",
      "format": 4,
      "name": "Soft Square Lead",
      "author": "Velorin",
      "category": "Lead",
      "tags": ["factory", "lead"],
      "teaches": "Two squares detuned by seven cents, a gentle attack and a long release under an open filter.",
      "audition": {"notes": [72], "velocity": 0.8, "hold": 1.0, "tail": 2.0},
      "values": {
        "osc1_wave": "PLS",
        "osc2_wave": "PLS",
        "osc2_fine": 7,
        "osc2_level": 0.6,
        "cutoff": 2400,
        "reso": 0.4,
        "env_a": 0.02,
        "env_r": 0.4
      },
      "routes": []
    }
  ]
}
;

export default FACTORY_BANK;
