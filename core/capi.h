#ifndef VELORIN_CAPI_H
#define VELORIN_CAPI_H
/*
 * The engine's flat interface. One handle is one engine.
 *
 *   vn_handle h = vn_create(48000.0);
 *   int cutoff = vn_param_index(h, "cutoff");
 *   vn_set_param(h, cutoff, 800.0f);
 *   ... notes and rendering ...
 *   vn_destroy(h);
 *
 * Every function that takes a handle accepts a null one: it then does nothing or returns its
 * neutral value (0, -1, 0.0, "[]" for vn_params_json). Null buffers and out-of-range indices are
 * refused the same way. Calls that change the engine's state come from one thread at a time.
 */

#ifdef __cplusplus
extern "C" {
#endif

typedef void* vn_handle;

#if defined(_WIN32)
#define VN_API __declspec(dllexport)
#else
#define VN_API __attribute__((visibility("default")))
#endif

/* Life cycle. A rate that is not positive runs the engine clock at 48 kHz. No function lets an
 * exception out: vn_create returns null when memory runs out, and vn_prepare then keeps the engine
 * at its previous rate (or, failing that too, silent until a later vn_prepare succeeds). */
VN_API vn_handle vn_create(double sample_rate);
VN_API void vn_prepare(vn_handle h, double sample_rate);
VN_API void vn_destroy(vn_handle h);
/* An engine built but not prepared, for reading its registry or parsing a tuning: none of the
 * preparation's voices, tables and effect memories. It renders silence until vn_prepare. */
VN_API vn_handle vn_create_unprepared(void);

/* The number of parameters. Indices run 0 .. VN_PARAM_COUNT - 1 in the registry's order, which
 * only ever grows at its end, so an index names the same parameter in every engine. */
#define VN_PARAM_COUNT 897

/* Parameters. vn_set_param applies at once (quality parameters wait for the next render);
 * vn_set_param_deferred only stores, and the next render or note-on applies. */
VN_API int vn_param_index(vn_handle h, const char* id);
VN_API void vn_set_param(vn_handle h, int index, float value);
VN_API void vn_set_param_deferred(vn_handle h, int index, float value);
VN_API float vn_get_param(vn_handle h, int index);

/* The registry as JSON; the text stays valid until the next call on the handle or vn_destroy. */
VN_API const char* vn_params_json(vn_handle h);

/* Wavetable spectra; these take no handle and may be called from any thread.
 * vn_wt_spectrum writes min(capacity, 1024) entries (entry k is harmonic k, entry 0 is DC) and
 * returns their count; capacity < 2, a shape outside 0..vn_wt_shape_count()-1 or a null array
 * returns 0 and writes nothing. */
VN_API int vn_wt_shape_count(void);
VN_API int vn_wt_spectrum(int shape, float* amplitudes, float* phases, int capacity);

/* Notes, controllers and tempo. Velocities and controller values are 0..1 unless stated;
 * channels are 0..15. A note-on runs the parameter catch-up first; a note-off does not. */
VN_API void vn_note_on(vn_handle h, int note, float velocity);
VN_API void vn_note_off(vn_handle h, int note);
VN_API void vn_note_on_ch(vn_handle h, int note, int channel, float velocity);
VN_API void vn_note_off_ch(vn_handle h, int note, int channel);
VN_API void vn_pedal(vn_handle h, int down);
VN_API void vn_set_pitch_bend(vn_handle h, float bend); /* -1..1 */
VN_API void vn_set_mod_wheel(vn_handle h, float value);
VN_API void vn_set_aftertouch(vn_handle h, float value);
VN_API void vn_set_tempo(vn_handle h, double bpm); /* 20..999 */

/* MIDI as it comes: controller and pressure values 0..127, bend 0..16383 (centre 8192).
 * vn_midi_cc returns 1 when the engine handled the controller. */
VN_API int vn_midi_cc(vn_handle h, int channel, int controller, int value);
VN_API void vn_midi_pitch_bend(vn_handle h, int channel, int value);
VN_API void vn_midi_channel_pressure(vn_handle h, int channel, int value);
VN_API void vn_midi_poly_pressure(vn_handle h, int channel, int note, int value);

/* MPE zones: zone 1 is the upper zone (master channel 15), any other value the lower zone
 * (master channel 0). vn_mpe_configure gives the zone `members` member channels (0..15; 0 turns it
 * off), shrinks the other zone to make room and releases every sounding note. vn_mpe_members is 0
 * for an inactive zone; the bend ranges are in semitones, whether the zone is active or not. */
VN_API void vn_mpe_configure(vn_handle h, int zone, int members);
VN_API int vn_mpe_active(vn_handle h);
VN_API int vn_mpe_members(vn_handle h, int zone);
VN_API float vn_mpe_master_bend_semis(vn_handle h, int zone);
VN_API float vn_mpe_member_bend_semis(vn_handle h, int zone);
VN_API int vn_mpe_duo_suspended(vn_handle h);

/* Modulation routes: 64 slots; note the argument order (slot, source, destination). The source
 * and destination queries return 0 for an empty slot (use vn_mod_route_active) and -1 for a null
 * handle. */
VN_API void vn_set_mod_route(vn_handle h, int slot, int source, int destination);
VN_API void vn_clear_mod_route(vn_handle h, int slot);
VN_API int vn_mod_route_active(vn_handle h, int slot);
VN_API int vn_mod_route_source(vn_handle h, int slot);
VN_API int vn_mod_route_destination(vn_handle h, int slot);
VN_API int vn_active_voices(vn_handle h);
VN_API int vn_mod_source_count(void);
VN_API unsigned long long vn_mod_source_audio_mask(void);
VN_API int vn_mod_dest_count(void);
VN_API int vn_audio_jack_count(void);
VN_API int vn_audio_patch_rejected(vn_handle h);

/* Rendering. Outputs are overwritten, never mixed into. Refused (buffers untouched) for a null
 * handle or output, n < 1, or left == right. `in` is the optional external mono input. */
VN_API void vn_render(vn_handle h, float* out, int n);
VN_API void vn_render_io(vn_handle h, const float* in, float* out, int n);
VN_API void vn_render_stereo(vn_handle h, float* left, float* right, int n);
VN_API void vn_render_io_stereo(vn_handle h, const float* in, float* left, float* right, int n);

/* Output stage. Peaks: pre-clip L, pre-clip R, output L, output R, cleared by each read;
 * returns 4, or 0 when refused (null handle or buffer, capacity < 4). */
VN_API void vn_set_output_soft_clip(vn_handle h, int on);
VN_API float vn_soft_clip_threshold(void);
VN_API float vn_bus_headroom(void);
VN_API void vn_set_bus_dc_block(vn_handle h, int on);
VN_API int vn_bus_dc_block(vn_handle h);
VN_API int vn_output_peaks(vn_handle h, float* out, int capacity);

/* Tuning. The load functions parse on the calling thread and return 1 when the tuning was
 * installed (tuning_scale becomes FILE), else 0 with the previous tuning kept. vn_load_scl takes
 * lengths in bytes; a negative length means a zero-terminated text (at most 1 MiB), a null or
 * empty keyboard map the default map (note 60 at 261.6255653005986 Hz). vn_set_tuning_hz takes
 * exactly 128 finite, positive frequencies. vn_tuning_name returns static text. */
VN_API int vn_load_tun(vn_handle h, const char* text);
VN_API int vn_load_scl(vn_handle h, const char* scl, int scl_length, const char* kbm, int kbm_length);
VN_API int vn_set_tuning_hz(vn_handle h, const double* hz, int count);
VN_API void vn_clear_tuning(vn_handle h);
VN_API int vn_tuning_scale(vn_handle h);
VN_API const char* vn_tuning_name(vn_handle h);
VN_API int vn_tuning_loaded(vn_handle h);
VN_API double vn_tuning_note_hz(vn_handle h, int note);

/* Cabinet impulse responses. vn_load_ir stages mono samples on both cabinets (the right one
 * first, waiting at most 150 ms, then the main one with its full timeout) and returns 1 when both
 * took it; when the main one fails after the right one took it, the right one is taken back to
 * the response it had, so both play the same one (unless that wait times out too). At most
 * 524,288 samples are used. It may come from any thread while another renders; it allocates and
 * may wait. The other
 * functions read static data (names "" and the description 0, nothing written, when refused: a null
 * buffer, an index outside 0..9, a capacity below 12). */
VN_API int vn_load_ir(vn_handle h, const float* samples, int count);
VN_API int vn_cab_ir_is_user(vn_handle h);
VN_API void vn_set_ir_load_timeout_ms(vn_handle h, int ms);
VN_API int vn_cab_ir_count(void);
VN_API const char* vn_cab_ir_name(int index);
VN_API int vn_cab_ir_spec_size(void);
VN_API int vn_cab_ir_spec(int index, float* out, int capacity);

/* Effect meters. vn_fx_meters copies the newest meter frame (vn_fx_meters_size() floats: an
 * 18-float header, 11 slot blocks of 20, the boundary scope at 238, the equaliser spectrum at
 * 1006, the cabinet curve at 1038, the feedback scope at 1070) and returns its size; it returns 0
 * and writes nothing for a null handle or buffer or a capacity below the size. It may run on any
 * one thread at a time while another renders. The description functions take no handle; labels
 * and ids are static strings, "" (kind 0) for an index out of range. */
VN_API int vn_fx_meter_slot_count(void);
VN_API int vn_fx_meter_header_size(void);
VN_API int vn_fx_meter_stride(void);
VN_API int vn_fx_meter_scope_boundaries(void);
VN_API int vn_fx_meter_scope_cols(void);
VN_API float vn_fx_meter_scope_knee(void);
VN_API int vn_fx_meter_aux_count(void);
VN_API const char* vn_fx_meter_aux_label(int slot, int j);
VN_API int vn_fx_meter_aux_kind(int slot, int j);
VN_API int vn_fx_meter_spec_bands(void);
VN_API float vn_fx_meter_spec_lo_hz(void);
VN_API float vn_fx_meter_spec_hi_hz(void);
VN_API float vn_fx_meter_spec_floor_db(void);
VN_API int vn_fx_meter_cab_bands(void);
VN_API int vn_fx_meter_fb_scope_signals(void);
VN_API int vn_fx_meters_size(void);
VN_API const char* vn_fx_meter_slot_id(int i);
VN_API const char* vn_fx_meter_slot_name(int i);
VN_API const char* vn_fx_meter_slot_pos_param(int i);
VN_API float vn_fx_meter_floor_db(void);
VN_API float vn_fx_meter_over_db(void);
VN_API void vn_set_fx_meters_enabled(vn_handle h, int on);
VN_API int vn_fx_meters_enabled(vn_handle h);
VN_API int vn_fx_meters(vn_handle h, float* out, int n);

/* Display frames for an editor. Each frame function copies the newest record the audio thread
 * published and may run on one other thread while the audio thread renders (one reader per frame
 * kind at a time). A refused call (null handle or buffer, capacity below the frame size) returns 0
 * and writes nothing; otherwise exactly the frame size is written and returned.
 *
 * Modulation frame (493 floats): [0] display voice (-1 none), [1] 1.0 while it sounds, [2..51] the
 * 50 source values, [52..267] the 216 destination amounts, [268..483] the 216 live flags (1.0/0.0),
 * [484..486] envelope stages (0 idle, 1 attack, 2 hold, 3 decay, 4 sustain, 5 release), [487..489]
 * their progress 0..1, [490..492] the LFO phases 0..1.
 * Arpeggiator frame (84 floats): [0] header size 20, [1] list length 32, [2] running, [3] gate open,
 * [4] pattern steps, [5] candidates, [6] step index (-1 idle), [7] held notes, [8] notes per step,
 * [9] ratchets, [10] ratchet index, [11] sustain pedal down (now), [12] rest, [13] gate, [14] swing,
 * [15] step phase, [16] sequencer mode, [17] sequencer length, [18] sequencer position (-1 none),
 * [19] step modulation; [20..51] the note of each pattern position, [52..83] the held notes in
 * ascending order, -1 where there is none. */
VN_API int vn_mod_snapshot_size(void);
VN_API int vn_mod_snapshot(vn_handle h, float* out, int capacity);
VN_API int vn_arp_state_header_size(void);
VN_API int vn_arp_state_max_steps(void);
VN_API int vn_arp_state_size(void);
VN_API int vn_arp_state(vn_handle h, float* out, int capacity);   /* arpeggiator A */
VN_API int vn_arp_b_state(vn_handle h, float* out, int capacity); /* arpeggiator B */

/* Oscilloscope: the newest 2048 samples of one of 21 taps (0 "bus", 1 "fx_out", 2 "master" of the
 * engine; 3..20 inside the display voice). Ids and names are static texts, "" for a tap outside
 * 0..20; the domain is 0 for an engine tap, 1 for a voice tap, -1 otherwise. vn_set_scope_tap runs
 * on the rendering thread between renders; any other tap selects none. vn_scope_read may run on
 * another thread and returns 8 plus the samples written (oldest first, after an 8-float header:
 * [0] 8, [1] ring tap (-1 none), [2] its domain, [3] sample rate, [4] sample count, [5] scope voice
 * (-1 none), [6] 1.0 when it was sounding when chosen, [7] samples written since the ring was
 * emptied, modulo 2^24); 0 when refused (capacity below 8). Reading consumes nothing. */
VN_API int vn_scope_tap_count(void);
VN_API const char* vn_scope_tap_id(int tap);
VN_API const char* vn_scope_tap_name(int tap);
VN_API int vn_scope_tap_domain(int tap);
VN_API int vn_scope_capacity(void);
VN_API int vn_scope_header_size(void);
VN_API void vn_set_scope_tap(vn_handle h, int tap);
VN_API int vn_scope_tap(vn_handle h);
VN_API int vn_scope_read(vn_handle h, float* out, int capacity);

/* Filter response: the measured magnitude of filter slot 0 or 1 as its parameters now set it, at
 * the voice rate, in dB at n grid points (8..512) from 20 Hz to 20 kHz: point i of n lies at
 * vn_filter_response_freq(i, n) = 20 x 1000^(i / (n - 1)) Hz. Returns n, or 0 when refused (null
 * handle or buffer, bad slot or n, status capacity below 10; nothing written) or when the filter
 * rings on its own or the capture fails (db untouched, the status still written). Status block:
 * [0] 10, [1] flags (1 not settled, 2 self-oscillating, 4 state-dependent, 8 multi-peak,
 * 16 non-finite), [2] model, [3] sample rate, [4] samples captured, [5] peak dB, [6] peak Hz,
 * [7] lower and [8] upper -3 dB corner in Hz (0 none), [9] 0.001, the impulse amplitude.
 * Runs on any thread while another renders; the calls take turns on one engine. */
VN_API int vn_filter_response_size(void);
VN_API int vn_filter_response_min_size(void);
VN_API int vn_filter_response_max_size(void);
VN_API int vn_filter_response_status_size(void);
VN_API double vn_filter_response_freq(int i, int n);
VN_API int vn_filter_response(vn_handle h, int slot, float* db, int n);
VN_API int vn_filter_response_ex(vn_handle h, int slot, float* db, int n, float* status, int status_capacity);

#ifdef __cplusplus
}
#endif

#endif
