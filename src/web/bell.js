// @ts-check
// The bell through Web Audio: a short square wave, as from the PC's speaker.

const kBellHz = 800;
const kBellSeconds = 0.15;
const kBellGain = 0.08;
// A short pulse where the device can vibrate.
const kBellVibrateMs = 60;

// Rings only in answer to a key, so that the browser lets its audio start.
export class Bell {
  constructor() {
    /** @type {AudioContext|null} */
    this.audio = null;
  }

  ring() {
    navigator.vibrate?.(kBellVibrateMs);
    try {
      this.audio ||= new AudioContext();
      if (this.audio.state === 'suspended') this.audio.resume();
      const tone = this.audio.createOscillator();
      tone.type = 'square';
      tone.frequency.value = kBellHz;
      const gain = this.audio.createGain();
      gain.gain.value = kBellGain;
      tone.connect(gain).connect(this.audio.destination);
      tone.start();
      tone.stop(this.audio.currentTime + kBellSeconds);
    } catch (error) {
      // no audio here: the bell stays silent
    }
  }
}
