import v8 from 'node:v8';
import vm from 'node:vm';
import { expect, it } from 'vitest';
import { nextSceneTask } from './sceneRaster';

v8.setFlagsFromString('--expose-gc');
const collectGarbage = vm.runInNewContext('gc') as () => void;

// The very first task matters most: the port that runs them all is made while it is asked for.
it('keeps nothing of a scene task once it ran, the first one included', async () => {
  const refs: WeakRef<object>[] = [];
  for (let i = 0; i < 3; i++) {
    await new Promise<void>((done) => {
      const scene = { items: new Array(1000).fill(i) };
      refs.push(new WeakRef(scene));
      nextSceneTask(() => {
        expect(scene.items.length).toBe(1000);
        done();
      });
    });
  }
  await new Promise((resume) => setTimeout(resume, 0));
  collectGarbage();
  collectGarbage();
  expect(refs.map((ref) => ref.deref() === undefined)).toEqual([true, true, true]);
});

it('runs tasks in the order asked and skips cancelled ones', async () => {
  const ran: number[] = [];
  await new Promise<void>((done) => {
    nextSceneTask(() => ran.push(1));
    const cancel = nextSceneTask(() => ran.push(2));
    nextSceneTask(() => {
      ran.push(3);
      done();
    });
    cancel();
  });
  expect(ran).toEqual([1, 3]);
});
